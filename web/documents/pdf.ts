// Invoice PDFs: the host lays the chosen layout out with the company's payment
// QR picture and answers the bytes; the page reports a QR the host could not
// draw, names the file and hands it on.
import { invokeCommand, isBytesWithMeta } from "../bridge/invoke";
import type { Company, InvoiceWithItems } from "../storage/types";
import type { Notify } from "../shell/notify";
import { downloadBlob } from "../bridge/download";
import {
  QR_FAILURE_TAILS,
  qrFailureReport,
  reportQrFailureIn,
  type QrFailureReport,
  type QrFailureTail,
} from "./paymentQr";
import { companyPdfLayout, resolvePdfLayout } from "../lib/pdfLayouts";

/** The language of a document's labels: the company's interface language, else its country. */
export function documentLanguageOf(
  company: Pick<Company, "interface_language" | "locale">,
): string {
  return company.interface_language ? company.interface_language : company.locale;
}

/**
 * Renders the invoice in `layout` (anything but "modern" and "compact" gives
 * the classic layout) with the payment QR picture of the company's kind; a QR
 * failure is reported with the tail `qrFailure`, or given to the caller's own
 * report, and the PDF comes without it. Fails with the host's message when
 * rendering fails.
 */
export async function renderInvoicePdf(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
  layout: string | null | undefined,
  qrFailure: QrFailureTail | QrFailureReport,
): Promise<Blob> {
  const report =
    typeof qrFailure === "function" ? qrFailure : qrFailureReport(notify, company, qrFailure);
  const bytes = await renderPdfBytes(invoice, company, layout, report);
  return new Blob([bytes], { type: "application/pdf" });
}

async function renderPdfBytes(
  invoice: InvoiceWithItems,
  company: Company,
  layout: string | null | undefined,
  reportQrFailure: QrFailureReport,
): Promise<ArrayBuffer> {
  const answer = await invokeCommand<unknown>("plugin:documents|render_pdf", {
    invoice,
    company,
    layout: resolvePdfLayout(layout),
    language: documentLanguageOf(company),
  });
  if (!isBytesWithMeta(answer)) throw new Error("The PDF renderer answered no document");
  reportQrFailureIn(answer.meta, reportQrFailure);
  return answer.bytes;
}

/**
 * Renders the invoice and downloads it as the invoice number with ".pdf".
 * The detail page passes the company's layout; without one the classic
 * layout is used. Fails with a message meant for the user.
 */
export async function exportInvoicePdf(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
  layout: string = "classic",
): Promise<void> {
  try {
    const fileName = `${invoice.invoice_number}.pdf`;
    const pdf = await renderInvoicePdf(
      invoice,
      company,
      notify,
      layout,
      QR_FAILURE_TAILS.pdfDownload,
    );
    await downloadBlob(pdf, fileName);
  } catch (error) {
    console.error("Failed to generate PDF:", error);
    throw new Error("Failed to generate PDF. Please try again.");
  }
}

function pdfDataUrl(buffer: ArrayBuffer): string {
  const bytes = new Uint8Array(buffer);
  let binary = "";
  // Chunks keep the argument list of fromCharCode within engine limits.
  const chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += chunk) {
    binary += String.fromCharCode(...bytes.subarray(at, at + chunk));
  }
  return `data:application/pdf;base64,${btoa(binary)}`;
}

/**
 * The invoice's PDF in the company's layout as a "data:application/pdf;base64,"
 * URL, for the preview overlay. A QR failure is reported and the preview goes
 * on without it; a rendering failure rejects with the host's message.
 */
export async function buildInvoicePreviewUrl(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
): Promise<string> {
  const pdf = await renderPdfBytes(
    invoice,
    company,
    companyPdfLayout(company),
    qrFailureReport(notify, company, QR_FAILURE_TAILS.preview),
  );
  return pdfDataUrl(pdf);
}
