// Payment QR pictures in documents. The host draws them into the documents it
// makes (the PDF renderer, the DOCX) and answers the builder's failure text
// when it cannot; the page decides what that failure means for the document
// being made: it is reported and the document goes out without the picture.
import type { Company } from "../storage/types";
import { qrCodeTypeOf } from "../storage/companyRules";
import type { Notify } from "../shell/notify";

type PaymentQrKind = "pay-by-square" | "qr-platba" | "epc069-12";

/** The end of the QR failure notification: what the caller does without the picture. */
export const QR_FAILURE_TAILS = {
  preview: "Preview will continue without it.",
  pdfDownload: "The PDF will be generated without it.",
  docx: "The document will be generated without it.",
  emailAttachment: "The email attachments will not contain one.",
} as const;

export type QrFailureTail = (typeof QR_FAILURE_TAILS)[keyof typeof QR_FAILURE_TAILS];

/**
 * Each kind's builder failure text, as the engine's builders fail with it
 * (tests/cases/document_rules.json holds both to it); the console line of a
 * failure is this text and a colon.
 */
export const QR_FAILURE_TEXTS: Record<PaymentQrKind, string> = {
  "pay-by-square": "Failed to generate Pay-by-Square QR code",
  "qr-platba": "Failed to generate QR Platba",
  "epc069-12": "Failed to generate EPC QR code",
};

const DISPLAY_NAMES: Record<PaymentQrKind, string> = {
  "pay-by-square": "Pay by Square",
  "qr-platba": "QR Platba",
  "epc069-12": "EPC QR",
};

/**
 * The cause every builder gives for an invoice that has nothing left to pay
 * (settled by advances, a credit invoice): no code is made, and the user is
 * told why rather than of a failure. tests/cases/document_rules.json holds the
 * engine to the same text.
 */
export const QR_NOTHING_TO_PAY =
  "The invoice has nothing left to pay: an amount of 0 or below is not a payable amount";

function isPaymentQrKind(kind: string): kind is PaymentQrKind {
  return Object.hasOwn(QR_FAILURE_TEXTS, kind);
}

/** The kind's name in the failure notification; "payment" for an unknown kind. */
function qrKindName(kind: string): string {
  return isPaymentQrKind(kind) ? DISPLAY_NAMES[kind] : "payment";
}

/**
 * What becomes of a QR picture the host could not draw: `cause` is the failure
 * text the host answered (`qrFailure`), `reason` the builder's cause beside it
 * (`qrFailureCause`) when it gave one.
 */
export type QrFailureReport = (cause: string, reason?: string) => void;

/** Hands the QR failure in a document's metadata, if there is one, to `report`. */
export function reportQrFailureIn(meta: Record<string, unknown>, report: QrFailureReport): void {
  const { qrFailure, qrFailureCause } = meta;
  if (typeof qrFailure !== "string") return;
  if (typeof qrFailureCause === "string") report(qrFailure, qrFailureCause);
  else report(qrFailure);
}

/** Reports each failure with reportHostQrFailure, the notification ending in `tail`. */
export function qrFailureReport(
  notify: Notify,
  company: Company,
  tail: QrFailureTail,
): QrFailureReport {
  return (cause, reason) => reportHostQrFailure(notify, company, cause, tail, reason);
}

/**
 * Passes on the first failure only: the documents made together for one
 * company all lack the picture for the same reason, so the user hears it once.
 */
export function reportedOnce(report: QrFailureReport): QrFailureReport {
  let reported = false;
  return (cause, reason) => {
    if (reported) return;
    reported = true;
    report(cause, reason);
  };
}

/**
 * Reports a QR picture that the host could not draw into a document it made:
 * `cause` is the failure text the host answered, `reason` the builder's cause.
 * An invoice with nothing left to pay (QR_NOTHING_TO_PAY) is told so in a plain
 * notice, "The invoice has nothing left to pay, so it carries no <name> QR
 * code." ending in `tail`. Any other failure logs the kind's failure line with
 * the cause, shows the error notification "Failed to generate <name> QR code."
 * ending in `tail`, and warns with an Error carrying the kind's failure text.
 * A kind no builder knows made no picture, so nothing is reported.
 */
export function reportHostQrFailure(
  notify: Notify,
  company: Company,
  cause: string,
  tail: QrFailureTail,
  reason?: string,
): void {
  const kind = qrCodeTypeOf(company);
  if (!isPaymentQrKind(kind)) return;
  if (reason === QR_NOTHING_TO_PAY) {
    notify.show(
      `The invoice has nothing left to pay, so it carries no ${qrKindName(kind)} QR code. ${tail}`,
    );
    return;
  }
  const failure = QR_FAILURE_TEXTS[kind];
  console.error(`${failure}:`, cause);
  notify.error(`Failed to generate ${qrKindName(kind)} QR code. ${tail}`);
  console.warn("QR code generation failed, continuing without QR code:", new Error(failure));
}
