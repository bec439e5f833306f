// Markdown and ISDOC files of an invoice. The host writes both texts from the
// records as the page holds them; the page names the files, hands them to the
// download and reports the outcome.
import { invokeCommand } from "../bridge/invoke";
import type { Company, InvoiceWithItems } from "../storage/types";
import { downloadBlob } from "../bridge/download";
import { asError } from "../bridge/rejection";

export const MARKDOWN_TYPE = "text/markdown;charset=utf-8";
export const ISDOC_TYPE = "application/xml;charset=utf-8";

async function hostText(command: string, invoice: InvoiceWithItems, company: Company) {
  try {
    const text = await invokeCommand<unknown>(`plugin:documents|${command}`, { invoice, company });
    if (typeof text !== "string") throw new Error(`The host answered no text for ${command}`);
    return text;
  } catch (reason) {
    throw asError(reason);
  }
}

/**
 * The invoice as Markdown: Slovak labels for a company of locale "sk", Czech
 * otherwise. Fails like the formatting rules (a date that names no day, a
 * currency that is no ISO 4217 code).
 */
export function generateMarkdown(invoice: InvoiceWithItems, company: Company): Promise<string> {
  return hostText("generate_markdown", invoice, company);
}

/** Downloads the Markdown text as the invoice number with ".md". */
export async function downloadMarkdown(invoice: InvoiceWithItems, company: Company) {
  try {
    const text = await generateMarkdown(invoice, company);
    await downloadBlob(new Blob([text], { type: MARKDOWN_TYPE }), `${invoice.invoice_number}.md`);
  } catch (error) {
    console.error("Failed to download Markdown:", error);
    throw error;
  }
}

/** The invoice as an ISDOC 6.0.2 document, with a new UUID at every call. */
export function generateIsdocXml(invoice: InvoiceWithItems, company: Company): Promise<string> {
  return hostText("generate_isdoc", invoice, company);
}

/** The ISDOC document as a file object, for the e-mail attachments. */
export async function generateIsdocBlob(invoice: InvoiceWithItems, company: Company) {
  return new Blob([await generateIsdocXml(invoice, company)], { type: ISDOC_TYPE });
}

/** Downloads the ISDOC document as the invoice number with ".isdoc". */
export async function downloadIsdoc(invoice: InvoiceWithItems, company: Company) {
  await downloadBlob(await generateIsdocBlob(invoice, company), `${invoice.invoice_number}.isdoc`);
}
