// The company database schema, brought up to date on every opening of a
// company database. There is no version number: every step can run any number
// of times on the same file.
import { getCurrentConnection } from "./connection";
import type { DatabaseConnection } from "./sql";

export const CREATE_COMPANY_TABLE = `CREATE TABLE IF NOT EXISTS company (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  address TEXT,
  city TEXT,
  postal_code TEXT,
  country TEXT,
  ico TEXT,
  dic TEXT,
  ic_dph TEXT,
  bank_account TEXT,
  iban TEXT,
  swift TEXT,
  logo_path TEXT,
  invoice_prefix TEXT DEFAULT 'INV',
  next_invoice_number INTEGER DEFAULT 1,
  locale TEXT DEFAULT 'sk',
  is_vat_payer INTEGER DEFAULT 1
)`;

export const CREATE_CLIENTS_TABLE = `CREATE TABLE IF NOT EXISTS clients (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  address TEXT,
  city TEXT,
  postal_code TEXT,
  country TEXT,
  ico TEXT,
  dic TEXT,
  ic_dph TEXT,
  email TEXT,
  phone TEXT,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
)`;

export const CREATE_INVOICES_TABLE = `CREATE TABLE IF NOT EXISTS invoices (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  invoice_number TEXT UNIQUE NOT NULL,
  client_id INTEGER NOT NULL,
  issue_date DATE NOT NULL,
  due_date DATE NOT NULL,
  delivery_date DATE,
  payment_date DATE,
  payment_method TEXT,
  currency TEXT DEFAULT 'EUR',
  subtotal REAL NOT NULL,
  vat_amount REAL NOT NULL,
  total REAL NOT NULL,
  notes TEXT,
  original_isdoc TEXT,
  isdoc_meta TEXT,
  status TEXT DEFAULT 'draft',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (client_id) REFERENCES clients(id)
)`;

export const CREATE_INVOICE_ITEMS_TABLE = `CREATE TABLE IF NOT EXISTS invoice_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  invoice_id INTEGER NOT NULL,
  description TEXT NOT NULL,
  quantity REAL NOT NULL,
  unit TEXT DEFAULT 'ks',
  unit_price REAL NOT NULL,
  vat_rate REAL NOT NULL,
  line_total REAL NOT NULL,
  sort_order INTEGER DEFAULT 0,
  FOREIGN KEY (invoice_id) REFERENCES invoices(id) ON DELETE CASCADE
)`;

export const CREATE_INDEXES = [
  "CREATE INDEX IF NOT EXISTS idx_invoices_client_id ON invoices(client_id)",
  "CREATE INDEX IF NOT EXISTS idx_invoices_status ON invoices(status)",
  "CREATE INDEX IF NOT EXISTS idx_invoices_created_at ON invoices(created_at)",
  "CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice_id ON invoice_items(invoice_id)",
] as const;

interface Migration {
  table: string;
  column: string;
  sql: string;
}

function addColumn(table: string, column: string, definition: string): Migration {
  return { table, column, sql: `ALTER TABLE ${table} ADD COLUMN ${column} ${definition}` };
}

/**
 * Columns added to files of earlier layouts, in this order. On an up-to-date
 * file each statement fails because the column exists, which is expected.
 */
export const MIGRATIONS: readonly Migration[] = [
  addColumn("company", "is_vat_payer", "INTEGER DEFAULT 1"),
  // The double-quoted word is read by the engine as the text default.
  addColumn("company", "pdf_layout", 'TEXT DEFAULT "classic"'),
  addColumn("invoices", "payment_date", "DATE"),
  addColumn("invoices", "original_isdoc", "TEXT"),
  addColumn("invoices", "isdoc_meta", "TEXT"),
  addColumn("company", "interface_language", "TEXT"),
  addColumn("company", "export_directory", "TEXT"),
  addColumn("company", "template_path", "TEXT"),
  addColumn("company", "qr_code_type", "TEXT"),
];

export const COUNT_COMPANY = "SELECT COUNT(*) as count FROM company";

// Names pdf_layout, so it runs after the migration.
export const INSERT_DEFAULT_COMPANY = `INSERT INTO company (id, name, address, city, postal_code, country, ico, dic, ic_dph, bank_account, iban, swift, invoice_prefix, next_invoice_number, locale, is_vat_payer, pdf_layout)
VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`;

// Name, the ten address, tax and bank texts empty, then the numbering and settings.
const DEFAULT_COMPANY_VALUES = [
  "My Company",
  ...Array<string>(10).fill(""),
  "INV",
  1,
  "sk",
  1,
  "classic",
];

function messageOf(cause: unknown): string {
  return cause instanceof Error ? cause.message : String(cause);
}

/**
 * Creates and migrates the tables of a company database: by default the
 * current company connection, else the one given. Fails with "Database not
 * initialized" when there is none, and with "Failed to create tables: " and
 * the cause when a step other than a migration fails.
 */
export async function createTables(connection?: DatabaseConnection): Promise<void> {
  const db = connection ?? getCurrentConnection();
  if (!db) throw new Error("Database not initialized");
  try {
    console.log("Creating tables...");
    for (const sql of [
      CREATE_COMPANY_TABLE,
      CREATE_CLIENTS_TABLE,
      CREATE_INVOICES_TABLE,
      CREATE_INVOICE_ITEMS_TABLE,
    ]) {
      await db.execute(sql);
    }
    for (const sql of CREATE_INDEXES) await db.execute(sql);

    for (const migration of MIGRATIONS) {
      try {
        await db.execute(migration.sql);
        console.log(`Added ${migration.column} column to ${migration.table} table`);
      } catch {
        console.log(`${migration.column} column already exists or could not be added`);
      }
    }

    const [row] = await db.select<{ count: unknown }>(COUNT_COMPANY);
    const count = row?.count;
    console.log("Company count:", count);
    if (count === 0) {
      console.log("Creating default company...");
      await db.execute(INSERT_DEFAULT_COMPANY, DEFAULT_COMPANY_VALUES);
      console.log("Default company created");
    }
  } catch (cause) {
    console.error("Error creating tables:", cause);
    throw new Error(`Failed to create tables: ${messageOf(cause)}`);
  }
}
