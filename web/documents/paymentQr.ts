// Payment QR pictures for documents. The host draws them (payload, QR symbol,
// frame); the page picks the kind and decides what a failure means for the
// document being made: it is reported and the document goes out without it.
import { invokeCommand } from "../bridge/invoke";
import type { Company, InvoiceWithItems } from "../storage/types";
import type { Notify } from "../shell/notify";

export type PaymentQrKind = "pay-by-square" | "qr-platba" | "epc069-12";

/** The end of the QR failure notification: what the caller does without the picture. */
export const QR_FAILURE_TAILS = {
  preview: "Preview will continue without it.",
  pdfDownload: "The PDF will be generated without it.",
  docx: "The document will be generated without it.",
  emailAttachment: "The email attachments will not contain one.",
} as const;

export type QrFailureTail = (typeof QR_FAILURE_TAILS)[keyof typeof QR_FAILURE_TAILS];

/** Each builder's console line and the fixed text it fails with. */
const BUILDERS: Record<PaymentQrKind, { logLine: string; failure: string }> = {
  "pay-by-square": {
    logLine: "Failed to generate Pay-by-Square QR code:",
    failure: "Failed to generate Pay-by-Square QR code",
  },
  "qr-platba": {
    logLine: "Failed to generate QR Platba:",
    failure: "Failed to generate QR Platba",
  },
  "epc069-12": {
    logLine: "Failed to generate EPC QR code:",
    failure: "Failed to generate EPC QR code",
  },
};

const DISPLAY_NAMES: Record<PaymentQrKind, string> = {
  "pay-by-square": "Pay by Square",
  "qr-platba": "QR Platba",
  "epc069-12": "EPC QR",
};

function isPaymentQrKind(kind: string): kind is PaymentQrKind {
  return Object.prototype.hasOwnProperty.call(BUILDERS, kind);
}

/** The kind's name in the failure notification; "payment" for an unknown kind. */
export function getQrCodeTypeName(kind: string): string {
  return isPaymentQrKind(kind) ? DISPLAY_NAMES[kind] : "payment";
}

/**
 * The company's QR kind: its `qr_code_type` when that is a non-empty text,
 * else "qr-platba" for a Czech company and "pay-by-square" otherwise. The
 * answer may be a kind no builder knows; callers then make no QR.
 */
export function qrCodeTypeOf(
  company: Pick<Company, "locale"> & { qr_code_type?: string | null },
): string {
  const stored = company.qr_code_type;
  if (typeof stored === "string" && stored !== "") return stored;
  return company.locale === "cz" ? "qr-platba" : "pay-by-square";
}

async function buildQr(
  kind: PaymentQrKind,
  invoice: InvoiceWithItems,
  company: Company,
): Promise<string> {
  try {
    const picture = await invokeCommand<unknown>("plugin:documents|payment_qr", {
      invoice,
      company,
      kind,
    });
    if (typeof picture !== "string" || !picture.startsWith("data:image/png;base64,")) {
      throw new Error("the host answered something other than a PNG data URL");
    }
    return picture;
  } catch (cause) {
    throw builderFailure(kind, cause);
  }
}

/** Logs the builder's console line with the cause and gives its error with the fixed text. */
function builderFailure(kind: PaymentQrKind, cause: unknown): Error {
  const { logLine, failure } = BUILDERS[kind];
  console.error(logLine, cause);
  return new Error(failure);
}

/** The caller's side of a failed QR: the notification ending in `tail` and the console warning. */
function reportQrFailure(
  notify: Notify,
  kind: PaymentQrKind,
  error: unknown,
  tail: QrFailureTail,
): void {
  notify.error(`Failed to generate ${getQrCodeTypeName(kind)} QR code. ${tail}`);
  console.warn("QR code generation failed, continuing without QR code:", error);
}

/** The framed PAY by square picture as a PNG data URL; fails with the builder's fixed text. */
export function generatePayBySquareQr(
  invoice: InvoiceWithItems,
  company: Company,
): Promise<string> {
  return buildQr("pay-by-square", invoice, company);
}

/** The framed QR Platba picture as a PNG data URL; fails with the builder's fixed text. */
export function generateQrPlatba(invoice: InvoiceWithItems, company: Company): Promise<string> {
  return buildQr("qr-platba", invoice, company);
}

/** The framed EPC QR picture as a PNG data URL; fails with the builder's fixed text. */
export function generateEpcQr(invoice: InvoiceWithItems, company: Company): Promise<string> {
  return buildQr("epc069-12", invoice, company);
}

/**
 * The payment QR picture of a document, by the company's kind. Never fails:
 * an unknown kind gives no picture silently; a builder failure shows an error
 * notification ending in `tail`, logs a warning and gives no picture.
 */
export async function generatePaymentQr(
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
  tail: QrFailureTail,
): Promise<string | undefined> {
  const kind = qrCodeTypeOf(company);
  if (!isPaymentQrKind(kind)) return undefined;
  try {
    return await buildQr(kind, invoice, company);
  } catch (error) {
    reportQrFailure(notify, kind, error, tail);
    return undefined;
  }
}

/**
 * Reports a QR picture that the host could not draw into a document it made
 * itself (the PDF renderer draws the company's QR): `cause` is the builder's
 * failure text the host answered. The same lines and notification as a failed
 * `generatePaymentQr`.
 */
export function reportHostQrFailure(
  notify: Notify,
  company: Company,
  cause: string,
  tail: QrFailureTail,
): void {
  const kind = qrCodeTypeOf(company);
  if (!isPaymentQrKind(kind)) return;
  reportQrFailure(notify, kind, builderFailure(kind, cause), tail);
}
