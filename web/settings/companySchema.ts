// The company profile's schema: the profile fields with their limits and
// defaults, then the cross checks of the identification numbers and the bank
// fields in the shared field rules (lib/fieldRules.ts), whose IČO and DIČ
// rules follow the company's country.
import { z } from "zod";
import {
  addressFields,
  bankAccountIssues,
  dicIssues,
  ibanIssues,
  icDphIssues,
  icoField,
  icoIssues,
  optionalText,
  report,
  requiredText,
  swiftIssues,
  wrongKind,
} from "../lib/fieldRules";

export const localeSchema = z.enum(["sk", "cz"], wrongKind);
export const pdfLayoutSchema = z.enum(["classic", "modern", "compact"], wrongKind);
export const qrCodeTypeSchema = z.enum(["pay-by-square", "qr-platba", "epc069-12"], wrongKind);
/** The empty text and null mean "follow the country" and validate to unset. */
export const interfaceLanguageSchema = z
  .union([z.enum(["sk", "cz", "en"]), z.literal(""), z.null()], wrongKind)
  .optional()
  .transform((language) => (language === "" || language === null ? undefined : language));

export const companySchema = z
  .object({
    name: requiredText("Company name is required").max(
      200,
      "Company name must be at most 200 characters",
    ),
    ...addressFields,
    ico: icoField(),
    dic: optionalText(),
    ic_dph: optionalText(),
    bank_account: optionalText(),
    iban: optionalText(),
    swift: optionalText(),
    invoice_prefix: requiredText("Invoice prefix is required")
      .max(10, "Invoice prefix must be at most 10 characters")
      .regex(
        /^[A-Z0-9_-]+$/i,
        "Invoice prefix can only contain letters, numbers, dashes, and underscores",
      )
      .default("INV"),
    locale: localeSchema.default("sk"),
    interface_language: interfaceLanguageSchema,
    is_vat_payer: z.boolean(wrongKind).default(true),
    pdf_layout: pdfLayoutSchema.default("classic"),
    export_directory: optionalText(),
    template_path: optionalText(),
    qr_code_type: qrCodeTypeSchema.optional(),
  })
  .superRefine((company, ctx) => {
    report(ctx, "ico", icoIssues(company.ico, company.locale));
    report(ctx, "dic", dicIssues(company.dic, company.locale));
    report(ctx, "ic_dph", icDphIssues(company.ic_dph));
    report(ctx, "iban", ibanIssues(company.iban));
    report(ctx, "swift", swiftIssues(company.swift));
    report(ctx, "bank_account", bankAccountIssues(company.bank_account));
  });

export type CompanyFormValues = z.output<typeof companySchema>;
