// The e-mail hand-off: the chosen invoice files go into the Downloads folder,
// then the system's mail program opens a new message to the client (through
// the host's opener) with a subject and a short English body. Nothing is
// attached or sent by us.
import type { TFunction } from "i18next";
import { invokeCommand } from "../bridge/invoke";
import { emailField } from "../lib/fieldRules";
import type { Company, InvoiceWithItems } from "../storage/types";
import { downloadBlobs } from "../bridge/download";
import type { Notify } from "../shell/notify";
import { renderInvoicePdf } from "./pdf";
import { QR_FAILURE_TAILS, qrFailureReport, reportedOnce, type QrFailureReport } from "./paymentQr";
import { messageOf } from "../bridge/rejection";
import { generateIsdocBlob } from "./textExports";

export interface EmailExportOptions {
  includePDF?: boolean;
  includeDOCX?: boolean;
  includeISDOC?: boolean;
}

export interface EmailAttachment {
  filename: string;
  blob: Blob;
}

/**
 * Builders of the attachments the hand-off does not make itself. The DOCX
 * builder is the DOCX export's; without one, a hand-off that includes the
 * DOCX fails before anything is downloaded. The PDF builder defaults to
 * `generateInvoicePdfBlob`. Both give a QR picture they could not make to
 * `reportQrFailure`, the hand-off's one report for all its attachments.
 */
export interface EmailAttachmentBuilders {
  docx?: (
    invoice: InvoiceWithItems,
    company: Company,
    notify: Notify,
    reportQrFailure: QrFailureReport,
  ) => Promise<Blob>;
  pdf?: (
    invoice: InvoiceWithItems,
    company: Company,
    notify: Notify,
    layout: string,
    reportQrFailure: QrFailureReport,
  ) => Promise<Blob>;
}

export const NO_CLIENT_EMAIL =
  "Client email address is not set. Please add an email address to the client profile.";
export const INVALID_CLIENT_EMAIL =
  "Client email address is not valid. Please correct it in the client profile.";

/** How the host's opener begins its refusal when no program handles an address's scheme. */
const NO_HANDLER = "No program is set up to open ";

/**
 * What the user reads when the mail program does not open: in plain words,
 * never the mailto: address (it carries the whole message, percent-encoded),
 * and where the files already are when some were downloaded.
 */
export function mailProgramFailure(hostMessage: string, downloaded: boolean): string {
  const failure = hostMessage.startsWith(NO_HANDLER)
    ? "No e-mail program is set up on this computer, so no message could be opened."
    : "The e-mail program could not be opened.";
  return downloaded
    ? `${failure} The invoice files are in your Downloads folder; attach them to a message yourself.`
    : failure;
}

/**
 * Why the mail program did not open: none is set up for mailto: addresses
 * (or it failed otherwise), and whether the invoice files were downloaded
 * before. The hand-off's error carries it as its cause, beside
 * `mailProgramFailure`'s English text as the message.
 */
export class MailProgramFailure {
  constructor(
    readonly noProgram: boolean,
    readonly downloaded: boolean,
  ) {}
}

/** The notice of a hand-off whose mail program did not open, in the interface language; else null. */
export function mailFailureText(error: unknown, t: TFunction): string | null {
  const failure = error instanceof Error ? error.cause : undefined;
  if (!(failure instanceof MailProgramFailure)) return null;
  const first = t(failure.noProgram ? "invoice.noMailProgram" : "invoice.mailProgramFailed");
  return failure.downloaded ? `${first} ${t("invoice.filesInDownloads")}` : first;
}

/** True when the client has an e-mail address. */
export function hasClientEmail(invoice: Pick<InvoiceWithItems, "client">): boolean {
  return Boolean(invoice.client?.email);
}

/** The hand-off's report of a QR picture its attachments go without. */
function attachmentQrFailureReport(notify: Notify, company: Company): QrFailureReport {
  return qrFailureReport(notify, company, QR_FAILURE_TAILS.emailAttachment);
}

/**
 * The invoice PDF in `layout` as the e-mail attaches it: a payment QR picture
 * that cannot be made is reported ("... The email attachments will not
 * contain one.", or by `reportQrFailure`) and the PDF goes without it.
 */
export function generateInvoicePdfBlob(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
  layout: string = "classic",
  reportQrFailure: QrFailureReport = attachmentQrFailureReport(notify, company),
): Promise<Blob> {
  return renderInvoicePdf(invoice, company, notify, layout, reportQrFailure);
}

/** Shortest decimal text of a number, as JavaScript writes it (1210, 99.9). */
const numberText = (value: number) => String(value);

export function emailSubject(invoice: Pick<InvoiceWithItems, "invoice_number">): string {
  return `Invoice ${invoice.invoice_number}`;
}

export function emailBody(invoice: InvoiceWithItems, company: Pick<Company, "name">): string {
  return [
    `Dear ${invoice.client.name},`,
    "",
    `Please find attached invoice ${invoice.invoice_number}.`,
    "",
    "Invoice Details:",
    `- Invoice Number: ${invoice.invoice_number}`,
    `- Issue Date: ${invoice.issue_date}`,
    `- Due Date: ${invoice.due_date}`,
    `- Total Amount: ${numberText(invoice.total)} ${invoice.currency}`,
    "",
    "Best regards,",
    company.name,
  ].join("\n");
}

/**
 * Percent-encodes every UTF-8 byte except the ASCII letters and digits and
 * - _ . ! ~ * ' ( ); a lone surrogate, which has no UTF-8 form, counts as U+FFFD.
 */
export function encodeMailtoPart(text: string): string {
  let wellFormed = "";
  for (let at = 0; at < text.length; at++) {
    const unit = text.charCodeAt(at);
    const low = at + 1 < text.length ? text.charCodeAt(at + 1) : 0;
    if (unit >= 0xd800 && unit <= 0xdbff && low >= 0xdc00 && low <= 0xdfff) {
      wellFormed += text.slice(at, at + 2);
      at++;
    } else {
      wellFormed += unit >= 0xd800 && unit <= 0xdfff ? "\uFFFD" : text[at];
    }
  }
  return encodeURIComponent(wellFormed);
}

/**
 * The mailto: URI of the hand-off. The address must pass the client form's
 * e-mail rule (a restored backup can hold anything); its local part and
 * domain are encoded like the subject and the body.
 */
export function buildMailtoUrl(invoice: InvoiceWithItems, company: Pick<Company, "name">): string {
  const email = invoice.client?.email ?? "";
  if (email === "") throw new Error(NO_CLIENT_EMAIL);
  if (!emailField.safeParse(email).success) throw new Error(INVALID_CLIENT_EMAIL);
  const at = email.lastIndexOf("@");
  const address = `${encodeMailtoPart(email.slice(0, at))}@${encodeMailtoPart(email.slice(at + 1))}`;
  return (
    `mailto:${address}?subject=${encodeMailtoPart(emailSubject(invoice))}` +
    `&body=${encodeMailtoPart(emailBody(invoice, company))}`
  );
}

/**
 * Builds the chosen attachments one after another (by default only the PDF,
 * in the company's layout), downloads them all, then opens the mailto: URI.
 * A payment QR picture the attachments go without is reported once, however
 * many of them would carry it. Any failure ends the hand-off before anything
 * is downloaded or opened, is logged and is raised.
 */
export async function prepareInvoiceEmail(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
  options: EmailExportOptions = { includePDF: true },
  builders: EmailAttachmentBuilders = {},
): Promise<void> {
  try {
    const url = buildMailtoUrl(invoice, company);
    const reportQrFailure = reportedOnce(attachmentQrFailureReport(notify, company));
    const attachments: EmailAttachment[] = [];
    const number = invoice.invoice_number;
    if (options.includePDF) {
      const pdf = builders.pdf ?? generateInvoicePdfBlob;
      attachments.push({
        filename: `${number}.pdf`,
        blob: await pdf(invoice, company, notify, company.pdf_layout || "classic", reportQrFailure),
      });
    }
    if (options.includeDOCX) {
      if (!builders.docx) throw new Error("The DOCX attachment cannot be made here.");
      attachments.push({
        filename: `${number}.docx`,
        blob: await builders.docx(invoice, company, notify, reportQrFailure),
      });
    }
    if (options.includeISDOC) {
      attachments.push({
        filename: `${number}.isdoc`,
        blob: await generateIsdocBlob(invoice, company),
      });
    }
    await downloadBlobs(attachments.map(({ blob, filename }) => ({ blob, fileName: filename })));
    try {
      await invokeCommand("plugin:opener|open_url", { url });
    } catch (reason) {
      console.error("Failed to open the mail program:", reason);
      const hostMessage = messageOf(reason, String);
      const downloaded = attachments.length > 0;
      throw new Error(mailProgramFailure(hostMessage, downloaded), {
        cause: new MailProgramFailure(hostMessage.startsWith(NO_HANDLER), downloaded),
      });
    }
  } catch (error) {
    console.error("Failed to prepare email:", error);
    throw error;
  }
}
