// The invoice form's schema: the invoice and its items, with the defaults a
// missing field takes. The field helpers and the way a form runs a schema
// are the shared ones of lib/fieldRules.ts.
import { z } from "zod";
import { number, optionalText, text, wrongKind } from "../lib/fieldRules";

export const invoiceStatusSchema = z.enum(["draft", "sent", "paid", "cancelled"], wrongKind);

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

export type InvoiceItemFormValues = z.output<typeof invoiceItemSchema>;
export type InvoiceFormValues = z.output<typeof invoiceSchema>;
