// How a company's settings read where its row leaves them open. Storage
// presents the row by these rules and the forms and documents fill their
// values by the same ones, so a company means the same thing on every page.
// The QR kinds are held to the engine's by tests/cases/document_rules.json.
import type { QrCodeType } from "./types";

// Whether a company charges VAT, read from its flag. Two readings, each for
// what it serves:
// - isVatPayerWhenSet: a stored row and a backup's company (getCompany, the
//   backup restore). Only a set flag makes a payer: true, a number other than
//   0, a non-empty text; NULL, a missing flag and anything else do not, which
//   is how stored files have always been read.
// - isVatPayerUnlessCleared: the forms and the editor, which may hold a
//   company that came from nowhere yet; a flag never set counts as a payer (as
//   the column's default and the documents' layouts do), a set one as above.

/** A stored or backed-up flag: a payer only when the flag is set. */
export function isVatPayerWhenSet(flag: unknown): boolean {
  if (typeof flag === "boolean") return flag;
  if (typeof flag === "number") return flag !== 0;
  if (typeof flag === "string") return flag !== "";
  return false;
}

/** A form's flag: unset (NULL or missing) counts as a payer. */
export function isVatPayerUnlessCleared(flag: unknown): boolean {
  return flag === null || flag === undefined ? true : isVatPayerWhenSet(flag);
}

/** The payment QR kind of a company's country: "qr-platba" for "cz", "pay-by-square" for any other. */
export function defaultQrCodeType(locale: unknown): QrCodeType {
  return locale === "cz" ? "qr-platba" : "pay-by-square";
}

/**
 * The company's payment QR kind: its `qr_code_type` when that is a non-empty
 * text, else its country's default. A stored text is kept even when no
 * builder knows it; the documents then make no QR.
 */
export function qrCodeTypeOf(company: { locale?: unknown; qr_code_type?: unknown }): string {
  const stored = company.qr_code_type;
  return typeof stored === "string" && stored !== "" ? stored : defaultQrCodeType(company.locale);
}
