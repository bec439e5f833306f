// Records of a company database as the data access functions hand them to the
// rest of the page, and the enumerations stored in them.
import type {
  CLIENTS_TABLE,
  COMPANIES_REGISTRY_TABLE,
  COMPANY_TABLE,
  ColumnOf,
  INVOICES_TABLE,
  INVOICE_ITEMS_TABLE,
} from "./tables";

/** The issuing company's country; selects VAT rates, number formats and checks. */
export type Locale = "sk" | "cz";

/** Language of the interface and of the translation table; unset follows `Locale`. */
export type InterfaceLanguage = "sk" | "cz" | "en";

export type InvoiceStatus = "draft" | "sent" | "paid" | "cancelled";

/** Payment-method codes; an imported invoice may carry another text instead. */
export type PaymentMethod = "bank_transfer" | "cash" | "card";

/** An ISO 4217 code as stored ("EUR", "CZK", ...). */
export type InvoiceCurrency = string;

export type PdfLayout = "classic" | "modern" | "compact";

export type QrCodeType = "pay-by-square" | "qr-platba" | "epc069-12";

/** The one row of table `company`, as `getCompany` returns it. */
export interface Company {
  id: number;
  name: string;
  address: string | null;
  city: string | null;
  postal_code: string | null;
  country: string | null;
  ico: string | null;
  dic: string | null;
  ic_dph: string | null;
  bank_account: string | null;
  iban: string | null;
  swift: string | null;
  logo_path: string | null;
  invoice_prefix: string;
  next_invoice_number: number;
  locale: Locale;
  /** Stored as 1 or 0; read back as a boolean. */
  is_vat_payer: boolean;
  pdf_layout: PdfLayout;
  interface_language: InterfaceLanguage | null;
  export_directory: string | null;
  template_path: string | null;
  /** Never empty when read: an unset kind is replaced by the country's default. */
  qr_code_type: QrCodeType;
}

/** A row of table `clients`. */
export interface Client {
  id: number;
  name: string;
  address: string | null;
  city: string | null;
  postal_code: string | null;
  country: string | null;
  ico: string | null;
  dic: string | null;
  ic_dph: string | null;
  email: string | null;
  phone: string | null;
  /** UTC "YYYY-MM-DD HH:MM:SS", set by the database. */
  created_at: string;
}

/** A row of table `invoices`. Dates are "YYYY-MM-DD" texts naming calendar days. */
export interface Invoice {
  id: number;
  invoice_number: string;
  client_id: number;
  issue_date: string;
  due_date: string;
  delivery_date: string | null;
  payment_date: string | null;
  /** A `PaymentMethod` code, the text an ISDOC import derived, or null. */
  payment_method: string | null;
  currency: InvoiceCurrency;
  subtotal: number;
  vat_amount: number;
  total: number;
  notes: string | null;
  original_isdoc: string | null;
  /** JSON text of the ISDOC metadata, or null. */
  isdoc_meta: string | null;
  status: InvoiceStatus;
  created_at: string;
}

/**
 * An invoice as the lists and the dashboard hold it: every column but the
 * ISDOC document it was imported from and that document's metadata, which
 * only the invoice's own page reads.
 */
export type InvoiceRow = Omit<Invoice, "original_isdoc" | "isdoc_meta">;

/** A row of table `invoice_items`. */
export interface InvoiceItem {
  id: number;
  invoice_id: number;
  description: string;
  quantity: number;
  unit: string | null;
  /** Net price of one unit. */
  unit_price: number;
  /** Percent: 23 means 23 %. */
  vat_rate: number;
  /** Net amount of the line, unrounded. */
  line_total: number;
  sort_order: number;
}

/** An invoice with its items in `sort_order` and its client. */
export interface InvoiceWithItems extends Invoice {
  items: InvoiceItem[];
  client: Client;
}

/** The company row as stored: `is_vat_payer` 1 or 0, `qr_code_type` possibly null. */
export interface StoredCompany extends Omit<Company, "is_vat_payer" | "qr_code_type"> {
  is_vat_payer: number;
  qr_code_type: QrCodeType | null;
}

/** Field object of `updateCompany`: column names and new values. */
export type CompanyFields = Partial<Omit<StoredCompany, "is_vat_payer">> & {
  is_vat_payer?: boolean | number;
};

type ClientText =
  "address" | "city" | "postal_code" | "country" | "ico" | "dic" | "ic_dph" | "email" | "phone";

/** Fields of a new client; an absent or empty optional text is stored as NULL. */
export type ClientInput = { name: string } & Partial<Record<ClientText, string | null>>;

/** Field object of `updateClient`; an empty, 0 or false value is stored as NULL. */
export type ClientFields = Partial<Omit<Client, "id" | "created_at">> & {
  id?: number;
  created_at?: string;
};

/** Header of a new invoice, in the columns `createInvoice` writes. */
export interface InvoiceInput {
  invoice_number: string;
  client_id: number;
  issue_date: string;
  due_date: string;
  delivery_date?: string | null;
  payment_method?: string | null;
  currency?: InvoiceCurrency | null;
  subtotal: number;
  vat_amount: number;
  total: number;
  notes?: string | null;
  original_isdoc?: string | null;
  isdoc_meta?: string | null;
  status?: InvoiceStatus | null;
}

/** Field object of `updateInvoice`. */
export type InvoiceFields = Partial<Omit<Invoice, "id" | "created_at">> & {
  id?: number;
  created_at?: string;
};

/** One line of a new or replaced item list; the caller computes `line_total` and `sort_order`. */
export interface InvoiceItemInput {
  description: string;
  quantity: number;
  unit?: string | null;
  unit_price: number;
  vat_rate: number;
  line_total: number;
  sort_order?: number;
}

/** A row of companies_registry as the host returns it. */
export interface CompanyRegistryEntry {
  id: number;
  name: string;
  db_file: string;
  created_at: string;
  last_accessed: string | null;
}

type SameKeys<T, K extends PropertyKey> = [Exclude<keyof T, K>, Exclude<K, keyof T>] extends [
  never,
  never,
]
  ? true
  : false;
type Holds<T extends true> = T;

/** Checked by the compiler: each record has exactly the columns of its table. */
export type RecordsMatchTables = [
  Holds<SameKeys<Company, ColumnOf<typeof COMPANY_TABLE>>>,
  Holds<SameKeys<Client, ColumnOf<typeof CLIENTS_TABLE>>>,
  Holds<SameKeys<Invoice, ColumnOf<typeof INVOICES_TABLE>>>,
  Holds<SameKeys<InvoiceItem, ColumnOf<typeof INVOICE_ITEMS_TABLE>>>,
  Holds<SameKeys<CompanyRegistryEntry, ColumnOf<typeof COMPANIES_REGISTRY_TABLE>>>,
];

/**
 * What the dashboard shows of a company, worked out by the database so that
 * reading it costs the same for ten invoices as for ten thousand.
 */
export interface DashboardSummary {
  /** Invoices of every status. */
  totalInvoices: number;
  totalClients: number;
  /** Invoices whose status is "sent". */
  unpaidInvoices: number;
  /**
   * The totals of the paid invoices, one sum per currency (a currency that is
   * not text counts as ""), in the order each currency first appears among
   * the paid invoices newest first; a total that is not a number is left out.
   * Empty when nothing is paid.
   */
  paidByCurrency: { currency: string; amount: number }[];
  /** The five newest invoices, in the order `getInvoices` answers. */
  recentInvoices: InvoiceRow[];
}
