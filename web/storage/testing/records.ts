// Records as storage answers them, for every page test: the one builder of
// each record, so the defaults live here only. `fields` replace the defaults;
// a test that asserts on a value passes it here, and a feature's fixtures
// (documents/testing) are these builders with their values written out.
import type { Client, Company, Invoice, InvoiceItem } from "../types";

/**
 * A Slovak VAT payer with IBAN and SWIFT, the classic layout and PAY by
 * square; its other texts unset. `fields` may hold values no column should,
 * as a damaged row does.
 */
export const companyRecord = (fields: Partial<Record<keyof Company, unknown>> = {}): Company =>
  ({
    id: 1,
    name: "Firma s.r.o.",
    address: null,
    city: null,
    postal_code: null,
    country: null,
    ico: null,
    dic: null,
    ic_dph: null,
    bank_account: null,
    iban: "SK3112000000198742637541",
    swift: "TATRSKBX",
    logo_path: null,
    invoice_prefix: "INV",
    next_invoice_number: 1,
    locale: "sk",
    is_vat_payer: true,
    pdf_layout: "classic",
    interface_language: null,
    export_directory: null,
    template_path: null,
    qr_code_type: "pay-by-square",
    ...fields,
  }) as Company;

export const clientRecord = (id: number, fields: Partial<Client> = {}): Client => ({
  id,
  name: `Client ${id}`,
  address: null,
  city: null,
  postal_code: null,
  country: null,
  ico: null,
  dic: null,
  ic_dph: null,
  email: null,
  phone: null,
  created_at: "2025-01-01 00:00:00",
  ...fields,
});

/** A draft of client 1 in euros, issued 2026-03-01: 100 + 23 VAT. */
export const invoiceRecord = (id: number, fields: Partial<Invoice> = {}): Invoice => ({
  id,
  invoice_number: `INV-${String(id).padStart(4, "0")}`,
  client_id: 1,
  issue_date: "2026-03-01",
  due_date: "2026-03-15",
  delivery_date: null,
  payment_date: null,
  payment_method: "bank_transfer",
  currency: "EUR",
  subtotal: 100,
  vat_amount: 23,
  total: 123,
  notes: null,
  original_isdoc: null,
  isdoc_meta: null,
  status: "draft",
  created_at: "2026-03-01 10:00:00",
  ...fields,
});

/** One piece at 10 (23 % VAT) of invoice 1. */
export const itemRecord = (id: number, fields: Partial<InvoiceItem> = {}): InvoiceItem => ({
  id,
  invoice_id: 1,
  description: `Item ${id}`,
  quantity: 1,
  unit: "ks",
  unit_price: 10,
  vat_rate: 23,
  line_total: 10,
  sort_order: id,
  ...fields,
});
