// The invoices both sides render: records shaped as the page holds them (an
// invoice with its items and client, and the issuing company). Deterministic,
// so every run measures the same documents.

export const ITEM_COUNTS = [1, 20, 200];

export const company = {
  id: 1,
  name: "Šťastný Ødegård s.r.o.",
  address: "Hlavná 12",
  city: "Bratislava",
  postal_code: "811 01",
  country: "Slovensko",
  ico: "12345678",
  dic: "2023456789",
  ic_dph: "SK2023456789",
  bank_account: "2918599669/1100",
  iban: "SK96 1100 0000 0029 1859 9669",
  swift: "TATRSKBX",
  logo_path: null,
  invoice_prefix: "INV-",
  next_invoice_number: 8,
  locale: "sk",
  is_vat_payer: true,
  pdf_layout: "classic",
  interface_language: "sk",
  export_directory: null,
  template_path: null,
  qr_code_type: "pay-by-square",
};

const client = {
  id: 3,
  name: "Odberateľ a.s.",
  address: "Dlhá 4",
  city: "Košice",
  postal_code: "040 01",
  country: "Slovensko",
  ico: "87654321",
  dic: "2029876543",
  ic_dph: "SK2029876543",
  email: "uctaren@odberatel.sk",
  phone: null,
  created_at: "2025-01-02 08:00:00",
};

const RATES = [23, 19, 5, 0];
const UNITS = ["ks", "hod", "m", "kg"];
const WORDS = [
  "Konzultácia",
  "Vývoj softvéru",
  "Údržba servera",
  "Licencia",
  "Školenie tímu",
  "Dizajn",
];

const cents = (x) => Math.round(x * 100) / 100;

/** An invoice of `count` items with its totals computed the way the page stores them. */
export function makeInvoice(count) {
  const items = [];
  for (let i = 0; i < count; i++) {
    const quantity = 1 + (i % 7) * 0.5;
    const unit_price = cents(12.5 + ((i * 37) % 400) * 1.13);
    items.push({
      id: i + 1,
      invoice_id: 7,
      description: `${WORDS[i % WORDS.length]} – položka ${i + 1}`,
      quantity,
      unit: UNITS[i % UNITS.length],
      unit_price,
      vat_rate: RATES[i % RATES.length],
      line_total: quantity * unit_price,
      sort_order: i,
    });
  }
  let net = 0;
  let vat = 0;
  for (const it of items) {
    net += it.line_total;
    vat += it.line_total * (it.vat_rate / 100);
  }
  return {
    id: 7,
    invoice_number: `INV-25-${String(count).padStart(3, "0")}`,
    client_id: client.id,
    issue_date: "2025-03-01",
    due_date: "2025-03-15",
    delivery_date: "2025-02-28",
    payment_date: null,
    payment_method: "bank_transfer",
    currency: "EUR",
    subtotal: cents(net),
    vat_amount: cents(vat),
    total: cents(net + vat),
    notes: "Ďakujeme za spoluprácu. Pri platbe uveďte variabilný symbol.",
    original_isdoc: null,
    isdoc_meta: null,
    status: "sent",
    created_at: "2025-03-01 09:00:00",
    items,
    client,
  };
}
