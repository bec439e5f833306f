// Whole records of a company, a client and an invoice for the tests of the
// exports, the e-mail hand-off and the ISDOC import, shaped as the page holds
// them: the page's record builders (storage/testing/records.ts) with every
// value these tests read written out.
import type { Client, Company, InvoiceWithItems } from "../../storage/types";
import {
  clientRecord as storedClient,
  companyRecord as storedCompany,
  invoiceRecord as storedInvoice,
  itemRecord,
} from "../../storage/testing/records";

/** The company on the documents: a Slovak VAT payer with its address, registration and bank written out. */
export const documentCompany = (over: Partial<Company> = {}): Company =>
  storedCompany({
    name: "Moja firma s.r.o.",
    address: "Hlavná 12",
    city: "Bratislava",
    postal_code: "81101",
    country: "Slovensko",
    ico: "12345678",
    dic: "2023456789",
    ic_dph: "SK2023456789",
    iban: "SK3112000000198742637541",
    swift: "TATRSKBX",
    locale: "sk",
    is_vat_payer: true,
    qr_code_type: "pay-by-square",
    ...over,
  });

export const documentClient = (over: Partial<Client> = {}): Client =>
  storedClient(over.id ?? 1, {
    name: "Novák & syn",
    address: "Letná 5",
    city: "Košice",
    postal_code: "04001",
    country: "Slovensko",
    ico: "87654321",
    ic_dph: "SK2087654321",
    email: "novak@example.sk",
    created_at: "2025-01-01 10:00:00",
    ...over,
  });

export const documentInvoice = (over: Partial<InvoiceWithItems> = {}): InvoiceWithItems => ({
  ...storedInvoice(7, {
    invoice_number: "INV-0042",
    client_id: 1,
    issue_date: "2025-03-01",
    due_date: "2025-03-15",
    delivery_date: "2025-02-28",
    payment_method: "bank_transfer",
    currency: "EUR",
    subtotal: 250,
    vat_amount: 48.5,
    total: 298.5,
    notes: "R&D <work>",
    status: "sent",
    created_at: "2025-03-01 10:00:00",
  }),
  items: [
    itemRecord(1, {
      invoice_id: 7,
      description: "Programovanie",
      quantity: 2,
      unit: "h",
      unit_price: 100,
      vat_rate: 23,
      line_total: 200,
      sort_order: 1,
    }),
    itemRecord(2, {
      invoice_id: 7,
      description: "Kniha",
      quantity: 0.5,
      unit: "ks",
      unit_price: 100,
      vat_rate: 5,
      line_total: 50,
      sort_order: 2,
    }),
  ],
  client: documentClient(),
  ...over,
});
