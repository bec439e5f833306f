// Validation schemas of the company profile, client and invoice forms. Every
// message is a fixed English text. Issues come field by field in the order of
// the shape, each field's rules in order, then the cross checks; the cross
// checks run only when no field holds a value of the wrong kind (zod skips an
// object's refinements after a non-continuable issue), and each runs only when
// its field is not blank. Values are never trimmed or normalised in the result.
import { z } from "zod";

/** The message of a rule without one, and of a value of the wrong kind. */
export const INVALID_INPUT = "Invalid input";

const wrongKind = { error: INVALID_INPUT };

/** A text; `min(1)` refuses only the empty text (blanks pass). */
const text = () => z.string(wrongKind);
/** Missing, the empty text, or a text within the limits that follow. */
const optionalText = () => z.string(wrongKind).optional();
const number = () => z.number(wrongKind);

export const localeSchema = z.enum(["sk", "cz"], wrongKind);
export const pdfLayoutSchema = z.enum(["classic", "modern", "compact"], wrongKind);
export const qrCodeTypeSchema = z.enum(["pay-by-square", "qr-platba", "epc069-12"], wrongKind);
export const invoiceStatusSchema = z.enum(["draft", "sent", "paid", "cancelled"], wrongKind);
/** The empty text and null mean "follow the country" and validate to unset. */
export const interfaceLanguageSchema = z
  .union([z.enum(["sk", "cz", "en"]), z.literal(""), z.null()], wrongKind)
  .optional()
  .transform((language) => (language === "" || language === null ? undefined : language));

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

type IssueSink = { addIssue(issue: { code: "custom"; path: string[]; message: string }): void };

function report(ctx: IssueSink, field: string, message: string): void {
  ctx.addIssue({ code: "custom", path: [field], message });
}

const addressFields = {
  address: text().max(200, "Address must be at most 200 characters").optional(),
  city: text().max(100, "City must be at most 100 characters").optional(),
  postal_code: text().max(10, "Postal code must be at most 10 characters").optional(),
  country: text().max(100, "Country must be at most 100 characters").optional(),
};

export const companySchema = z
  .object({
    name: text()
      .min(1, "Company name is required")
      .max(200, "Company name must be at most 200 characters"),
    ...addressFields,
    ico: optionalText(),
    dic: optionalText(),
    ic_dph: optionalText(),
    bank_account: optionalText(),
    iban: optionalText(),
    swift: optionalText(),
    invoice_prefix: text()
      .min(1, "Invoice prefix is required")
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
    const cz = company.locale === "cz";
    if (filled(company.ico) && !ICO.test(company.ico)) {
      report(
        ctx,
        "ico",
        cz ? "IČO must be 8 digits (CZ format)" : "IČO must be 8 digits (SK format)",
      );
    }
    if (filled(company.dic)) {
      if (cz && !DIC_CZ.test(company.dic)) {
        report(ctx, "dic", "DIČ must be in format CZ12345678 (CZ format)");
      } else if (!cz && !DIC_SK.test(company.dic)) {
        report(ctx, "dic", "DIČ must be 10 digits (SK format)");
      }
    }
    if (filled(company.ic_dph) && !IC_DPH.test(company.ic_dph)) {
      report(ctx, "ic_dph", IC_DPH_MESSAGE);
    }
    if (filled(company.iban)) {
      const iban = company.iban.replace(/\s/g, "").toUpperCase();
      if (!IBAN_FORM.test(iban)) {
        report(ctx, "iban", "IBAN must be in valid format (e.g., SK3112000000198742637541)");
      }
      if (iban.length < 15 || iban.length > 34) {
        report(ctx, "iban", "IBAN must be between 15 and 34 characters");
      }
    }
    if (filled(company.swift) && !SWIFT.test(company.swift.toUpperCase())) {
      report(ctx, "swift", "SWIFT/BIC must be 8 or 11 characters (e.g., GIBASKBX)");
    }
    if (filled(company.bank_account) && !BANK_ACCOUNT.test(company.bank_account)) {
      report(
        ctx,
        "bank_account",
        "Bank account must be in format: 123456-1234567890/1234 or 1234567890/1234",
      );
    }
  });

export const clientSchema = z
  .object({
    name: text()
      .min(1, "Client name is required")
      .max(200, "Client name must be at most 200 characters"),
    ...addressFields,
    ico: optionalText(),
    dic: optionalText(),
    ic_dph: optionalText(),
    email: z
      .union(
        [
          z.literal(""),
          z
            .string()
            .regex(EMAIL, "Email must be valid")
            .max(100, "Email must be at most 100 characters"),
        ],
        wrongKind,
      )
      .optional(),
    phone: text().max(20, "Phone must be at most 20 characters").optional(),
  })
  .superRefine((client, ctx) => {
    if (filled(client.ico) && !ICO.test(client.ico)) {
      report(ctx, "ico", "IČO must be 8 digits");
    }
    if (filled(client.ic_dph) && !IC_DPH.test(client.ic_dph)) {
      report(ctx, "ic_dph", IC_DPH_MESSAGE);
    }
    if (filled(client.phone) && !PHONE.test(client.phone)) {
      report(ctx, "phone", "Phone can only contain digits, spaces, +, -, (, )");
    }
  });

export const invoiceItemSchema = z.object({
  description: text().min(1, "Description is required"),
  quantity: number().min(0.01, "Quantity must be greater than 0"),
  unit: text().default("ks"),
  unit_price: number().min(0, "Unit price must be non-negative"),
  vat_rate: number().min(0).max(100, "VAT rate must be between 0 and 100"),
  sort_order: number().default(0),
});

export const invoiceSchema = z.object({
  client_id: number().min(1, "Client is required"),
  issue_date: text().min(1, "Issue date is required"),
  due_date: text().min(1, "Due date is required"),
  delivery_date: optionalText(),
  payment_method: optionalText(),
  currency: text().default("EUR"),
  notes: optionalText(),
  status: invoiceStatusSchema.default("draft"),
  items: z.array(invoiceItemSchema, wrongKind).min(1, "At least one item is required"),
});

export type CompanyFormValues = z.output<typeof companySchema>;
export type ClientFormValues = z.output<typeof clientSchema>;
export type InvoiceItemFormValues = z.output<typeof invoiceItemSchema>;
export type InvoiceFormValues = z.output<typeof invoiceSchema>;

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
