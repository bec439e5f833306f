// Word invoices: the host fills the company's template (or the packaged default)
// with the invoice and its payment QR picture; the page picks the template,
// names the files, reports what went wrong and, for DOCX plus PDF, has the host
// convert the document with LibreOffice in its temporary folder.
import { invokeCommand, isBytesWithMeta } from "../bridge/invoke";
import { messageOf } from "../bridge/rejection";
import {
  readHostFile,
  removeHostFile,
  resolveTempDirectory,
  writeHostFile,
} from "../bridge/hostFiles";
import type { Notify } from "../shell/notify";
import type { Company, InvoiceWithItems } from "../storage/types";
import { downloadBlob, downloadBlobs } from "../bridge/download";
import {
  QR_FAILURE_TAILS,
  qrFailureReport,
  reportQrFailureIn,
  type QrFailureReport,
} from "./paymentQr";

export const DOCX_MIME_TYPE =
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

/** The packaged template, which the host holds itself. */
export const DEFAULT_TEMPLATE_PATH = "/invtemplate.dotx";

/** Paths to the page's own assets, as opposed to files on disk. */
const ASSET_PREFIX = "/invtemplate";

/**
 * What an export that did its job has to tell besides: `warning` when the
 * company's template could not be read and the packaged one was used.
 */
export interface ExportOutcome {
  warning?: string;
}

export interface DocxPdfExportResult extends ExportOutcome {
  docxPath: string;
  pdfPath: string;
}

/** The bytes in a buffer of their own, as a Blob takes them. */
function copy(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  return new Uint8Array(bytes);
}

function isDiskPath(path: string): boolean {
  return path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path);
}

async function fetchAsset(path: string, failure: string): Promise<Uint8Array> {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${failure}${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

/** Shows the notice of a template that could not be read; the document came from the default. */
export function showTemplateWarning(notify: Notify, warning: string): void {
  notify.show(warning, { duration: 6000 });
}

interface Template {
  /** The template's bytes; absent for the packaged default. */
  bytes?: Uint8Array;
  warning?: string;
}

/**
 * The company's template, or none for the packaged default. A template on
 * disk that cannot be read is no error: the default is used, the console says
 * why and the answer carries a warning that names the file, so the user
 * learns which template the document came from.
 */
async function templateOf(company: Company): Promise<Template> {
  const path = company.template_path ?? "";
  if (path === "" || path === DEFAULT_TEMPLATE_PATH) return {};
  if (path.startsWith(ASSET_PREFIX) || !isDiskPath(path)) {
    return { bytes: await fetchAsset(path, "Failed to load template: ") };
  }
  try {
    return { bytes: await readHostFile(path) };
  } catch (error) {
    console.warn("Failed to read template from file system, falling back to default:", error);
    return {
      warning: `The template ${path} could not be read. The default template was used instead.`,
    };
  }
}

/** The host's messages are final; the page's own failures get the generic prefix. */
function docxFailure(error: unknown): Error {
  if (typeof error === "string") return new Error(error);
  if (error instanceof Error) return new Error(`Failed to generate DOCX file: ${error.message}`);
  return new Error("Failed to generate DOCX file. Please try again.");
}

interface RenderedDocx extends ExportOutcome {
  bytes: ArrayBuffer;
}

async function renderDocx(
  invoice: InvoiceWithItems,
  company: Company,
  reportQrFailure: QrFailureReport,
): Promise<RenderedDocx> {
  try {
    const { bytes, warning } = await templateOf(company);
    // A template of the company's own goes as the request's bytes, the records ahead of them
    // in the body: an invoice of thousands of items is far more than a header may hold.
    const records = { invoice, company };
    const answer = await (bytes === undefined
      ? invokeCommand<unknown>("plugin:documents|render_docx", records)
      : invokeCommand<unknown>("plugin:documents|render_docx", bytes, { args: records }));
    if (!isBytesWithMeta(answer)) throw new Error("the host answered no document");
    reportQrFailureIn(answer.meta, reportQrFailure);
    return { bytes: answer.bytes, warning };
  } catch (error) {
    console.error("Failed to generate DOCX:", error);
    throw docxFailure(error);
  }
}

/** The DOCX exports' report of a QR picture the document goes without. */
function docxQrFailureReport(notify: Notify, company: Company): QrFailureReport {
  return qrFailureReport(notify, company, QR_FAILURE_TAILS.docx);
}

/**
 * The invoice filled into the company's Word template (its `template_path`) or
 * the packaged default, with the payment QR picture when one can be made; a
 * template that could not be read is reported in a notice, a QR picture that
 * could not be made in the DOCX exports' notice or by `reportQrFailure`.
 * Fails with the template's error text.
 */
export async function generateDocx(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
  reportQrFailure: QrFailureReport = docxQrFailureReport(notify, company),
): Promise<Blob> {
  const { bytes, warning } = await renderDocx(invoice, company, reportQrFailure);
  if (warning !== undefined) showTemplateWarning(notify, warning);
  return new Blob([bytes], { type: DOCX_MIME_TYPE });
}

/**
 * Generates the DOCX and downloads it as the invoice number with ".docx";
 * answers the template warning instead of showing it.
 */
export async function downloadDocx(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
): Promise<ExportOutcome> {
  try {
    const { bytes, warning } = await renderDocx(
      invoice,
      company,
      docxQrFailureReport(notify, company),
    );
    await downloadBlob(
      new Blob([bytes], { type: DOCX_MIME_TYPE }),
      `${invoice.invoice_number}.docx`,
    );
    return { warning };
  } catch (error) {
    console.error("Failed to download DOCX:", error);
    throw error;
  }
}

/** Has the host convert the DOCX with LibreOffice; answers the PDF's path. */
export async function convertDocxToPdf(docxPath: string, outputDir: string): Promise<string> {
  try {
    return await invokeCommand<string>("convert_docx_to_pdf", { docxPath, outputDir });
  } catch (error) {
    throw new Error(`Failed to convert DOCX to PDF: ${messageOf(error, String)}`);
  }
}

/**
 * The file name, without extension, under which an invoice is written into the
 * temporary folder: separators, control characters and leading dots of an
 * (imported) invoice number become "_", so the file can neither leave the
 * folder nor hide in it. Downloads go by the host's own naming rule (save_download).
 */
export function temporaryFileStem(invoiceNumber: string): string {
  const plain = [...invoiceNumber]
    .map((c) => (c === "/" || c === "\\" || c.charCodeAt(0) < 0x20 || c === "\u007f" ? "_" : c))
    .join("")
    .replace(/^\.+/, (dots) => "_".repeat(dots.length))
    .slice(0, 200);
  return plain === "" ? "invoice" : plain;
}

/**
 * Writes the filled DOCX into the host's temporary folder and converts it to a
 * PDF beside it; answers both paths. The conversion runs on a worker of the
 * host and may take seconds.
 */
export async function exportDocxAndPdf(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
): Promise<DocxPdfExportResult> {
  try {
    const folder = await resolveTempDirectory();
    const docxPath = `${folder}/${temporaryFileStem(invoice.invoice_number)}.docx`;
    const { bytes, warning } = await renderDocx(
      invoice,
      company,
      docxQrFailureReport(notify, company),
    );
    await writeHostFile(docxPath, new Uint8Array(bytes));
    const pdfPath = await convertDocxToPdf(docxPath, folder);
    return { docxPath, pdfPath, warning };
  } catch (error) {
    throw new Error(`Failed to export DOCX and PDF: ${messageOf(error, String)}`);
  }
}

/**
 * Exports the DOCX and its PDF and downloads both under the invoice number;
 * the two files are removed from the temporary folder once read back.
 * Answers the template warning instead of showing it.
 */
export async function downloadDocxAndPdf(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
): Promise<ExportOutcome> {
  try {
    const { docxPath, pdfPath, warning } = await exportDocxAndPdf(invoice, company, notify);
    try {
      const docx = await readHostFile(docxPath);
      const pdf = await readHostFile(pdfPath);
      const number = invoice.invoice_number;
      await downloadBlobs([
        { blob: new Blob([copy(docx)], { type: DOCX_MIME_TYPE }), fileName: `${number}.docx` },
        { blob: new Blob([copy(pdf)], { type: "application/pdf" }), fileName: `${number}.pdf` },
      ]);
      return { warning };
    } finally {
      for (const path of [docxPath, pdfPath]) {
        await removeHostFile(path).catch((error: unknown) => {
          console.warn("Failed to remove the temporary file:", path, error);
        });
      }
    }
  } catch (error) {
    throw new Error(`Failed to download files: ${messageOf(error, String)}`);
  }
}
