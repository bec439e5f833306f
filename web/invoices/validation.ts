// The invoice form's schema: the invoice and its items, with the defaults a
// missing field takes. The field helpers and the way a form runs a schema
// are the shared ones of lib/fieldRules.ts.
import { z } from "zod";
import { isWholeCents } from "../lib/decimal";
import { INVALID_INPUT, number, optionalText, text, wrongKind } from "../lib/fieldRules";

// The two messages of the amount fields are translation keys, shown in the
// interface language (the form looks them up); every other message here is
// a fixed English text.
/** A quantity or unit price whose text is no number ("abc", "1,2,3"). */
export const NOT_A_NUMBER = "invoice.notANumber";
/** A quantity or unit price with a third decimal. */
export const TWO_DECIMALS = "invoice.twoDecimals";
export const TRANSLATED_MESSAGES: ReadonlySet<string> = new Set([NOT_A_NUMBER, TWO_DECIMALS]);

/**
 * A quantity or unit price: a number of whole cents. The form hands over the
 * field's text when it reads as no number, which gets NOT_A_NUMBER; an emptied
 * field (NaN) keeps the validator's own message.
 */
const amount = () =>
  z.number({ error: (issue) => (typeof issue.input === "string" ? NOT_A_NUMBER : INVALID_INPUT) });

export const invoiceStatusSchema = z.enum(["draft", "sent", "paid", "cancelled"], wrongKind);

export const invoiceItemSchema = z.object({
  description: text().min(1, "Description is required"),
  quantity: amount()
    .min(0.01, { message: "Quantity must be greater than 0", abort: true })
    .refine(isWholeCents, TWO_DECIMALS),
  unit: text().default("ks"),
  unit_price: amount()
    .min(0, { message: "Unit price must be non-negative", abort: true })
    .refine(isWholeCents, TWO_DECIMALS),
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

export type InvoiceItemFormValues = z.output<typeof invoiceItemSchema>;
export type InvoiceFormValues = z.output<typeof invoiceSchema>;
