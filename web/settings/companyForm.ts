// The company profile form's values: how a company fills them, when they count
// as changed, which fields are in error, and what a profile save writes.
import { isVatPayerUnlessCleared, qrCodeTypeOf } from "../storage/companyRules";
import type { Company, CompanyFields, PdfLayout } from "../storage/types";
import { firstIssuePerPath, validate, type ValidationResult } from "../lib/fieldRules";
import { companySchema, type CompanyFormValues } from "./companySchema";

/** The text fields of the `basic` tab, in their order on screen. */
export const PROFILE_TEXT_FIELDS = [
  "name",
  "address",
  "city",
  "postal_code",
  "country",
  "ico",
  "dic",
  "ic_dph",
  "bank_account",
  "iban",
  "swift",
  "invoice_prefix",
] as const;

export type ProfileTextField = (typeof PROFILE_TEXT_FIELDS)[number];

/**
 * What the form holds. `locale`, `qr_code_type` and `interface_language` keep
 * whatever the company row held, so a stored value that is no longer valid
 * shows up as a field error instead of being replaced quietly.
 */
export type CompanyFormState = Record<ProfileTextField, string> & {
  is_vat_payer: boolean;
  locale: string;
  interface_language: string | null | undefined;
  qr_code_type: string;
  template_path: string;
  export_directory: string;
};

export type CompanyFormField = keyof CompanyFormState;

const textOf = (value: string | null | undefined) => value ?? "";

/** The form's values for a company (the reset rule). */
export function formStateOf(company: Partial<Company>): CompanyFormState {
  const texts = {} as Record<ProfileTextField, string>;
  for (const field of PROFILE_TEXT_FIELDS) texts[field] = textOf(company[field]);
  return {
    ...texts,
    invoice_prefix: company.invoice_prefix || "INV",
    locale: company.locale || "sk",
    interface_language: company.interface_language,
    is_vat_payer: isVatPayerUnlessCleared(company.is_vat_payer),
    qr_code_type: qrCodeTypeOf({
      locale: company.locale || "sk",
      qr_code_type: company.qr_code_type,
    }),
    template_path: textOf(company.template_path),
    export_directory: textOf(company.export_directory),
  };
}

/** The layout a company row selects in the gallery. */
export function pdfLayoutOf(company: Partial<Company>): PdfLayout {
  return company.pdf_layout || "classic";
}

/** True while a value differs from the one the form last took from a company. */
export function hasChanges(values: CompanyFormState, baseline: CompanyFormState): boolean {
  return (Object.keys(values) as CompanyFormField[]).some((key) => values[key] !== baseline[key]);
}

export function validateProfile(values: CompanyFormState): ValidationResult<CompanyFormValues> {
  return validate(companySchema, values);
}

/** Field name and message of each field in error, in the order of the schema's issues. */
export function fieldErrors(values: CompanyFormState): [string, string][] {
  const result = validateProfile(values);
  return result.success ? [] : [...firstIssuePerPath(result.issues)];
}

/**
 * What a profile save writes: every validated field and the gallery's layout;
 * an unset interface language is written as NULL.
 */
export function profileUpdate(values: CompanyFormValues, pdfLayout: PdfLayout): CompanyFields {
  return {
    ...values,
    interface_language: values.interface_language ?? null,
    pdf_layout: pdfLayout,
  };
}
