// The field rules the company profile, client and invoice forms share (and the
// e-mail hand-off's address check), with their messages, and the one way a
// form runs its schema. Every message is a fixed English text. A schema
// reports issues field by field in the order of its shape, each field's rules
// in order, then its cross checks; the cross checks run only when no field
// holds a value of the wrong kind (zod skips an object's refinements after a
// non-continuable issue), and each runs only when its field is not blank.
// Values are kept as typed in the result, but for an IČO, whose blanks are
// dropped.
import { z } from "zod";

/** The message of a rule without one, and of a value of the wrong kind. */
export const INVALID_INPUT = "Invalid input";

/** The error option of every schema here: a value of the wrong kind is "Invalid input". */
export const wrongKind = { error: INVALID_INPUT };

/** A text; `min(1)` refuses only the empty text (blanks pass). */
export const text = () => z.string(wrongKind);
/**
 * A text that must say something: the empty text and a text of blanks only
 * both get `message` (a name of blanks would list as an empty row and print
 * as no name). The value itself is kept as typed.
 */
export const requiredText = (message: string) =>
  text().refine((value) => value.trim() !== "", message);
/** Missing, the empty text, or a text within the limits that follow. */
export const optionalText = () => z.string(wrongKind).optional();
export const number = () => z.number(wrongKind);

/** The company's country, which picks the form of its IČO and DIČ messages and rules. */
export type Country = "sk" | "cz";

const ICO = /^\d{8}$/;
const DIC_CZ = /^[A-Z]{2}\d{8,12}$/;
const DIC_SK = /^\d{10}$/;
const IC_DPH = /^[A-Z]{2}\d{8,12}$/;
const IBAN_FORM = /^[A-Z]{2}\d{2}[A-Z0-9]{1,30}$/;
const SWIFT = /^[A-Z]{6}[A-Z0-9]{2}([A-Z0-9]{3})?$/;
const BANK_ACCOUNT = /^(\d{1,6}-)?(\d{1,10})\/\d{4}$/;
const PHONE = /^[\d\s+\-()]+$/;
const EMAIL =
  /^(?!\.)(?!.*\.\.)([A-Za-z0-9_'+\-.]*)[A-Za-z0-9_+-]@([A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}$/;

export const IC_DPH_MESSAGE =
  "IČ DPH must be in format: 2 letters followed by 8-12 digits (e.g., SK1234567890)";

/** A cross check applies only to a field that is not blank. */
function filled(value: string | undefined): value is string {
  return value !== undefined && value.trim() !== "";
}

// Each check below answers the messages of a value that breaks its rule, in
// the order a form shows them, and none for a blank or missing value.

/**
 * An IČO field. An IČO is printed in groups ("46 512 345") and typed so: its
 * blanks are dropped before the check and in what is stored.
 */
export const icoField = () => optionalText().transform((value) => value?.replace(/\s/g, ""));

/** IČO: 8 digits. The message names the country when one is given. */
export function icoIssues(value: string | undefined, country?: Country): string[] {
  if (!filled(value) || ICO.test(value)) return [];
  if (country === undefined) return ["IČO must be 8 digits"];
  return [
    country === "cz" ? "IČO must be 8 digits (CZ format)" : "IČO must be 8 digits (SK format)",
  ];
}

/** DIČ: "CZ" and 8-12 digits for a Czech company, 10 digits for a Slovak one. */
export function dicIssues(value: string | undefined, country: Country): string[] {
  if (!filled(value)) return [];
  if (country === "cz") {
    return DIC_CZ.test(value) ? [] : ["DIČ must be in format CZ12345678 (CZ format)"];
  }
  return DIC_SK.test(value) ? [] : ["DIČ must be 10 digits (SK format)"];
}

/** IČ DPH: two capital letters and 8-12 digits. */
export function icDphIssues(value: string | undefined): string[] {
  return filled(value) && !IC_DPH.test(value) ? [IC_DPH_MESSAGE] : [];
}

/** IBAN, blanks removed and read in capitals: its form, then its length (15-34). */
export function ibanIssues(value: string | undefined): string[] {
  if (!filled(value)) return [];
  const iban = value.replace(/\s/g, "").toUpperCase();
  const issues: string[] = [];
  if (!IBAN_FORM.test(iban)) {
    issues.push("IBAN must be in valid format (e.g., SK3112000000198742637541)");
  }
  if (iban.length < 15 || iban.length > 34) {
    issues.push("IBAN must be between 15 and 34 characters");
  }
  return issues;
}

/** SWIFT/BIC, read in capitals: 8 or 11 characters. */
export function swiftIssues(value: string | undefined): string[] {
  return filled(value) && !SWIFT.test(value.toUpperCase())
    ? ["SWIFT/BIC must be 8 or 11 characters (e.g., GIBASKBX)"]
    : [];
}

/** A domestic account number: an optional prefix, the number and a 4-digit bank code. */
export function bankAccountIssues(value: string | undefined): string[] {
  return filled(value) && !BANK_ACCOUNT.test(value)
    ? ["Bank account must be in format: 123456-1234567890/1234 or 1234567890/1234"]
    : [];
}

/** A phone number: digits, spaces, +, -, ( and ). */
export function phoneIssues(value: string | undefined): string[] {
  return filled(value) && !PHONE.test(value)
    ? ["Phone can only contain digits, spaces, +, -, (, )"]
    : [];
}

/** An e-mail address of at most 100 characters, or the empty text for none. */
export const emailField = z.union(
  [
    z.literal(""),
    z.string().regex(EMAIL, "Email must be valid").max(100, "Email must be at most 100 characters"),
  ],
  wrongKind,
);

/** The address fields of a company and a client. */
export const addressFields = {
  address: text().max(200, "Address must be at most 200 characters").optional(),
  city: text().max(100, "City must be at most 100 characters").optional(),
  postal_code: text().max(10, "Postal code must be at most 10 characters").optional(),
  country: text().max(100, "Country must be at most 100 characters").optional(),
};

type IssueSink = { addIssue(issue: { code: "custom"; path: string[]; message: string }): void };

/** Adds a cross check's messages to a schema's issues under `field`. */
export function report(ctx: IssueSink, field: string, messages: readonly string[]): void {
  for (const message of messages) {
    ctx.addIssue({ code: "custom", path: [field], message });
  }
}

export interface ValidationIssue {
  /** Field path joined by dots: "ico", "items.2.quantity". */
  path: string;
  message: string;
}

export type ValidationResult<T> =
  { success: true; data: T } | { success: false; issues: ValidationIssue[] };

/** Runs a schema on a whole form record; never throws. Issues keep their order. */
export function validate<S extends z.ZodType>(
  schema: S,
  values: unknown,
): ValidationResult<z.output<S>> {
  const result = schema.safeParse(values);
  if (result.success) {
    return { success: true, data: result.data };
  }
  return {
    success: false,
    issues: result.error.issues.map((issue) => ({
      path: issue.path.map(String).join("."),
      message: issue.message,
    })),
  };
}

/** What a form shows: for each field path, the message of its first issue. */
export function firstIssuePerPath(issues: readonly ValidationIssue[]): Map<string, string> {
  const shown = new Map<string, string>();
  for (const issue of issues) {
    if (!shown.has(issue.path)) {
      shown.set(issue.path, issue.message);
    }
  }
  return shown;
}
