// How a company's settings read where its row leaves them open. Storage
// presents the row by these rules and the forms and documents fill their
// values by the same ones, so a company means the same thing on every page.
// The QR kinds are held to the engine's by tests/cases/document_rules.json.
import type { QrCodeType } from "./types";

/**
 * Whether a company charges VAT, from its stored or entered flag. A flag that
 * was never set (NULL in the table, absent from a form or a backup) counts as
 * a payer, as the column's default does; a boolean is itself, a number is a
 * payer unless it is 0, a text unless it is empty, and any other value is none.
 */
export function isVatPayer(flag: unknown): boolean {
  if (flag === null || flag === undefined) return true;
  if (typeof flag === "boolean") return flag;
  if (typeof flag === "number") return flag !== 0;
  if (typeof flag === "string") return flag !== "";
  return false;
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
