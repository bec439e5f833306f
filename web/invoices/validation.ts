// The invoice form's schema: the invoice and its items, with the defaults a
// missing field takes. The field helpers and the way a form runs a schema
// are the shared ones of lib/fieldRules.ts.
import { z } from "zod";
import { isWholeCents } from "../lib/decimal";
import {
  INVALID_INPUT,
  number,
  optionalText,
  requiredText,
  text,
  wrongKind,
} from "../lib/fieldRules";
import { calculateInvoiceTotals, type PricedItem } from "../lib/invoices/arithmetic";
import type { InvoiceItem } from "../storage/types";

// The messages of the amount fields are translation keys, shown in the
// interface language (the form looks them up); every other message here is
// a fixed English text.
/** A quantity or unit price whose text is no number ("abc", "1,2,3"). */
export const NOT_A_NUMBER = "invoice.notANumber";
/** A quantity or unit price with a third decimal. */
export const TWO_DECIMALS = "invoice.twoDecimals";
/**
 * A quantity or unit price too large for the invoice's figures to be computed,
 * or to be stored to the cent as typed.
 */
export const NUMBER_TOO_LARGE = "invoice.numberTooLarge";
export const TRANSLATED_MESSAGES: ReadonlySet<string> = new Set([
  NOT_A_NUMBER,
  TWO_DECIMALS,
  NUMBER_TOO_LARGE,
]);

function issueOf(input: unknown): string {
  if (typeof input === "string") return NOT_A_NUMBER;
  return input === Infinity || input === -Infinity ? NUMBER_TOO_LARGE : INVALID_INPUT;
}

/**
 * A quantity or unit price: a number of whole cents. The form hands over the
 * field's text when it reads as no number, which gets NOT_A_NUMBER, and
 * Infinity for a number too large (invoiceFormState.ts: `fieldValue`); an
 * emptied field (NaN) keeps the validator's own message.
 */
const amount = () => z.number({ error: (issue) => issueOf(issue.input) });

/** Whether the subtotal, VAT or total of `items` is too large to be a number. */
function overflows(items: readonly PricedItem[]): boolean {
  const { subtotal, vat_amount, total } = calculateInvoiceTotals(items);
  return ![subtotal, vat_amount, total].every(Number.isFinite);
}

export const invoiceStatusSchema = z.enum(["draft", "sent", "paid", "cancelled"], wrongKind);

/** Refuses a number whose cents are too large to be a number. */
const inCents = (value: number) => Number.isFinite(value * 100);

const AMOUNT_FIELDS = ["quantity", "unit_price"] as const;

/**
 * The two-decimal rule is for what the user types: an amount that is the
 * very number the row's stored item holds (an imported 1602.195) stands as
 * it is. It runs beside the other fields' messages, on an amount field that
 * has none of its own.
 */
function checkTwoDecimals(
  item: Record<(typeof AMOUNT_FIELDS)[number], unknown> & { stored?: InvoiceItem },
  ctx: z.RefinementCtx,
) {
  for (const field of AMOUNT_FIELDS) {
    const value = item[field];
    if (typeof value !== "number" || ctx.issues.some((issue) => issue.path?.[0] === field)) {
      continue;
    }
    if (value === item.stored?.[field] || isWholeCents(value)) continue;
    ctx.addIssue({ code: "custom", path: [field], message: TWO_DECIMALS });
  }
}

export const invoiceItemSchema = z
  .object({
    description: requiredText("Description is required"),
    quantity: amount()
      .min(0.01, { message: "Quantity must be greater than 0", abort: true })
      .refine(inCents, { message: NUMBER_TOO_LARGE, abort: true }),
    unit: text().default("ks"),
    unit_price: amount()
      .min(0, { message: "Unit price must be non-negative", abort: true })
      .refine(inCents, { message: NUMBER_TOO_LARGE, abort: true }),
    vat_rate: number().min(0).max(100, "VAT rate must be between 0 and 100"),
    sort_order: number().default(0),
    /**
     * The stored item the row was opened with, handed on as it is; none for
     * a row of a new invoice or one added in the form.
     */
    stored: z.custom<InvoiceItem>().optional(),
  })
  .superRefine(checkTwoDecimals, {
    when: ({ value }) => typeof value === "object" && value !== null,
  })
  .superRefine((item, ctx) => {
    // Two numbers each within bounds whose line is not: the message goes
    // under the larger one, the quantity when they are equal.
    if (!overflows([item])) return;
    const field = item.unit_price > item.quantity ? "unit_price" : "quantity";
    ctx.addIssue({ code: "custom", path: [field], message: NUMBER_TOO_LARGE });
  });

export const invoiceSchema = z
  .object({
    client_id: number().min(1, "Client is required"),
    issue_date: text().min(1, "Issue date is required"),
    due_date: text().min(1, "Due date is required"),
    delivery_date: optionalText(),
    payment_method: optionalText(),
    currency: text().default("EUR"),
    notes: optionalText(),
    status: invoiceStatusSchema.default("draft"),
    items: z.array(invoiceItemSchema, wrongKind).min(1, "At least one item is required"),
  })
  .superRefine((invoice, ctx) => {
    // Lines each within bounds whose sum is not.
    if (invoice.items.some((item) => overflows([item])) || !overflows(invoice.items)) return;
    ctx.addIssue({ code: "custom", path: ["items"], message: NUMBER_TOO_LARGE });
  });

export type InvoiceItemFormValues = z.output<typeof invoiceItemSchema>;
export type InvoiceFormValues = z.output<typeof invoiceSchema>;
