// The invoice form's values as its fields hold them, the defaults of a new,
// edited or copied invoice, and the record the invoice rules check.
import type { Client, Company, InvoiceItem, InvoiceWithItems } from "../storage/types";
import { formatDecimal, isHeldToTheCent, parseDecimal } from "../lib/decimal";
import { formatDateForInput } from "../lib/invoices/format";
import type { InvoiceItemFormValues } from "./validation";

/** Fourteen days as an interval, not as calendar days: across a DST change it is 13 or 15. */
const DUE_AFTER_MS = 14 * 24 * 60 * 60 * 1000;

/** One item row. The number fields keep their text; an emptied one is "". */
export interface FormRow {
  /** Identifies the row to React while rows come and go; never stored. */
  key: number;
  description: string;
  quantity: string;
  unit: string;
  unit_price: string;
  vat_rate: number;
  /**
   * The stored item the row was opened with (an edited or copied invoice's);
   * none for a row added in the form. Its amounts stand as they are.
   */
  stored?: InvoiceItem;
}

export interface FormState {
  client_id: number;
  issue_date: string;
  due_date: string;
  delivery_date: string;
  payment_method: string;
  currency: string;
  notes: string;
  status: string;
  rows: FormRow[];
}

/** The default VAT rate of a new row: the standard rate of the company's country. */
export function defaultVatRate(company: Company | null): number {
  return company?.locale === "sk" ? 23 : 21;
}

export function newRow(key: number, company: Company | null): FormRow {
  return {
    key,
    description: "",
    quantity: "1",
    unit: "ks",
    unit_price: "0",
    vat_rate: defaultVatRate(company),
  };
}

/**
 * A stored date as a date field's value. A text that names no calendar day
 * (an imported "2025-02-30") leaves the field empty, as a date input would
 * show it, so what is saved is what the user sees.
 */
function fieldDate(value: string | null | undefined): string {
  if (value == null || value === "") return "";
  try {
    return formatDateForInput(value);
  } catch {
    return "";
  }
}

/**
 * A stored amount as its field shows it, in the interface language's way of
 * writing numbers (lib/decimal.ts), which reads back as the stored number.
 */
function amountText(
  value: number | string | null | undefined,
  language: string,
  minDecimals: number,
): string {
  if (value == null) return "";
  return typeof value === "number" ? formatDecimal(value, language, minDecimals) : String(value);
}

/** A stored text as its field shows it: NULL as the empty text. */
function fieldText(value: string | null | undefined): string {
  return value == null ? "" : String(value);
}

export interface FormContext {
  clients: readonly Client[];
  company: Company | null;
  /** The moment the form is created. */
  now: Date;
  /** The interface language, whose way of writing numbers the amount fields take. */
  language: string;
}

/**
 * The form's starting values: a new invoice (no `invoice`), the invoice being
 * edited, or the source of a copy (`isCopying`), which takes today's dates and
 * starts as a draft. Odd stored values (NULL texts, text in a number column)
 * are carried as texts; the rules judge them at submit.
 */
export function initialFormState(
  invoice: InvoiceWithItems | null | undefined,
  isCopying: boolean,
  { clients, company, now, language }: FormContext,
): FormState {
  const today = formatDateForInput(now);
  const dueDay = formatDateForInput(new Date(now.getTime() + DUE_AFTER_MS));
  if (!invoice) {
    return {
      client_id: clients[0]?.id ?? 0,
      issue_date: today,
      due_date: dueDay,
      delivery_date: "",
      payment_method: "bank_transfer",
      currency: company?.locale === "sk" ? "EUR" : "CZK",
      notes: "",
      status: "draft",
      rows: [newRow(0, company)],
    };
  }
  const editing = !isCopying;
  return {
    client_id: invoice.client_id,
    issue_date: editing ? fieldDate(invoice.issue_date) : today,
    due_date: editing ? fieldDate(invoice.due_date) : dueDay,
    delivery_date: editing ? fieldDate(invoice.delivery_date) : "",
    payment_method: invoice.payment_method ?? "",
    // The column defaults, for a row that holds NULL.
    currency: invoice.currency ?? "EUR",
    notes: invoice.notes ?? "",
    status: editing ? (invoice.status ?? "draft") : "draft",
    rows: (invoice.items ?? []).map((item, index) => ({
      key: index,
      description: fieldText(item.description),
      quantity: amountText(item.quantity, language, 0),
      unit: fieldText(item.unit),
      // Prices show cents even where they are whole.
      unit_price: amountText(item.unit_price, language, 2),
      vat_rate: Number(item.vat_rate),
      stored: item,
    })),
  };
}

/**
 * What the rules check for an amount field: the number its text stands for
 * (lib/decimal.ts), NaN for an emptied field, and the text itself when it
 * reads as no number, so the rules can tell the two apart. A number a double
 * does not hold to the cent would be stored other than typed: it counts as
 * too large (Infinity, with its sign), unless it is `stored`, the number the
 * field was opened with, which is stored as it is again.
 */
export function fieldValue(text: string, stored?: unknown): number | string {
  if (text.trim() === "") return Number.NaN;
  const value = parseDecimal(text);
  if (Number.isNaN(value)) return text;
  if (value === stored || isHeldToTheCent(text)) return value;
  return value < 0 ? -Infinity : Infinity;
}

/**
 * What an amount field counts for in the live figures: the number its text
 * stands for (Infinity when too large), 0 while it is empty or no number
 * (its message says so).
 */
export function runningNumber(text: string): number {
  const value = parseDecimal(text);
  return Number.isNaN(value) ? 0 : value;
}

/** The record the invoice rules check: rows in table order, numbered from 0. */
export function formRecord(state: FormState) {
  return {
    client_id: state.client_id,
    issue_date: state.issue_date,
    due_date: state.due_date,
    delivery_date: state.delivery_date,
    payment_method: state.payment_method,
    currency: state.currency,
    notes: state.notes,
    status: state.status,
    items: state.rows.map((row, index) => ({
      description: row.description,
      quantity: fieldValue(row.quantity, row.stored?.quantity),
      unit: row.unit,
      unit_price: fieldValue(row.unit_price, row.stored?.unit_price),
      vat_rate: row.vat_rate,
      sort_order: index,
      ...(row.stored && { stored: row.stored }),
    })),
  };
}

/**
 * Whether a submitted item is the stored item its row was opened with,
 * unchanged: description, quantity, unit, unit price and VAT rate as the
 * form read them from it.
 */
export function isAsStored(
  item: InvoiceItemFormValues,
): item is InvoiceItemFormValues & { stored: InvoiceItem } {
  const { stored } = item;
  return (
    stored !== undefined &&
    item.description === fieldText(stored.description) &&
    item.quantity === stored.quantity &&
    item.unit === fieldText(stored.unit) &&
    item.unit_price === stored.unit_price &&
    item.vat_rate === Number(stored.vat_rate)
  );
}

/** Whether the submitted items are the `stored` ones, each unchanged, in their number and order. */
export function itemsAsStored(
  items: readonly InvoiceItemFormValues[],
  stored: readonly InvoiceItem[],
): boolean {
  return (
    items.length === stored.length &&
    items.every((item, index) => item.stored === stored[index] && isAsStored(item))
  );
}
