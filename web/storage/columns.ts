// The columns of the company database tables, in stored order. Every column
// name that the storage code puts into SQL text comes from these lists, never
// from data it was given.

export const COMPANY_COLUMNS = [
  "id",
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
  "logo_path",
  "invoice_prefix",
  "next_invoice_number",
  "locale",
  "is_vat_payer",
  "pdf_layout",
  "interface_language",
  "export_directory",
  "template_path",
  "qr_code_type",
] as const;

export const CLIENT_COLUMNS = [
  "id",
  "name",
  "address",
  "city",
  "postal_code",
  "country",
  "ico",
  "dic",
  "ic_dph",
  "email",
  "phone",
  "created_at",
] as const;

export const INVOICE_COLUMNS = [
  "id",
  "invoice_number",
  "client_id",
  "issue_date",
  "due_date",
  "delivery_date",
  "payment_date",
  "payment_method",
  "currency",
  "subtotal",
  "vat_amount",
  "total",
  "notes",
  "original_isdoc",
  "isdoc_meta",
  "status",
  "created_at",
] as const;

export const INVOICE_ITEM_COLUMNS = [
  "id",
  "invoice_id",
  "description",
  "quantity",
  "unit",
  "unit_price",
  "vat_rate",
  "line_total",
  "sort_order",
] as const;

/**
 * The keys of a field object that an update writes, in the object's own key
 * order, without the `skipped` ones. A key that is not a column of the table
 * is refused here, before any SQL text is built.
 */
export function updateKeys(
  fields: object,
  columns: readonly string[],
  skipped: readonly string[],
): string[] {
  const keys = Object.keys(fields).filter((key) => !skipped.includes(key));
  const unknown = keys.find((key) => !columns.includes(key));
  if (unknown !== undefined) throw new Error(`Unknown field: ${unknown}`);
  return keys;
}
