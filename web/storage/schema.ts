// The company database schema, brought up to date on opening a company
// database. A file records the layout it holds in SQLite's user_version: 0 for
// a new file or one written before the number was kept, SCHEMA_VERSION once
// every table, index and migrated column is in it. A file at SCHEMA_VERSION or
// above is left as it is; one below runs every step, each of which can run any number
// of times on the same file, and is then marked with SCHEMA_VERSION.
import type { DatabaseConnection } from "./sql";
import {
  COMPANY_TABLE,
  COMPANY_TABLES,
  createTableStatement,
  insertStatement,
  migrationsOf,
} from "./tables";
import { messageOf } from "../bridge/rejection";

export const CREATE_INDEXES = [
  "CREATE INDEX IF NOT EXISTS idx_invoices_client_id ON invoices(client_id)",
  "CREATE INDEX IF NOT EXISTS idx_invoices_status ON invoices(status)",
  "CREATE INDEX IF NOT EXISTS idx_invoices_created_at ON invoices(created_at)",
  "CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice_id ON invoice_items(invoice_id)",
] as const;

/**
 * Columns added to files of earlier layouts, in this order; each runs only on a
 * file whose table lacks the column.
 */
export const MIGRATIONS = migrationsOf(COMPANY_TABLES);

/**
 * The layout this program writes. Raise it with every new table, index or
 * entry of the migration list, so that files marked with an older number run
 * the steps again and gain what is new.
 */
export const SCHEMA_VERSION = 1;

export const READ_SCHEMA_VERSION = "PRAGMA user_version";

/** The columns of one of our tables (a name from the table list, never a user's text). */
export const tableInfoStatement = (table: string) => `PRAGMA table_info(${table})`;
export const WRITE_SCHEMA_VERSION = `PRAGMA user_version = ${SCHEMA_VERSION}`;

export const COUNT_COMPANY = "SELECT COUNT(*) as count FROM company";

/** The row a new company file starts with; the columns left out stay NULL. */
export const DEFAULT_COMPANY = {
  id: 1,
  name: "My Company",
  address: "",
  city: "",
  postal_code: "",
  country: "",
  ico: "",
  dic: "",
  ic_dph: "",
  bank_account: "",
  iban: "",
  swift: "",
  invoice_prefix: "INV",
  next_invoice_number: 1,
  locale: "sk",
  is_vat_payer: 1,
  pdf_layout: "classic",
} as const;

// Names pdf_layout, so it runs after the migration.
export const INSERT_DEFAULT_COMPANY = insertStatement(COMPANY_TABLE, Object.keys(DEFAULT_COMPANY));

/**
 * Creates and migrates the tables of a company database whose user_version
 * is below SCHEMA_VERSION, then marks it; a file at SCHEMA_VERSION (or one a
 * newer program marked higher) only has its company row checked. Either way an empty company table receives the
 * default row. Fails with
 * "Database not initialized" when there is no connection, and with "Failed
 * to create tables: " and the cause when a step other than a migration fails.
 */
export async function createTables(db: DatabaseConnection | null): Promise<void> {
  if (!db) throw new Error("Database not initialized");
  try {
    const [stored] = await db.select<{ user_version: unknown }>(READ_SCHEMA_VERSION);
    const version = typeof stored?.user_version === "number" ? stored.user_version : 0;
    if (version < SCHEMA_VERSION) {
      console.log("Creating tables...");
      for (const table of COMPANY_TABLES) await db.execute(createTableStatement(table));
      for (const sql of CREATE_INDEXES) await db.execute(sql);

      // A column the file already has is left alone: asking SQLite to add it again would
      // fail, and the host reports every failed statement.
      const present = new Map<string, Set<string>>();
      for (const migration of MIGRATIONS) {
        let columns = present.get(migration.table);
        if (columns === undefined) {
          const rows = await db.select<{ name: unknown }>(tableInfoStatement(migration.table));
          columns = new Set(rows.map((row) => String(row.name)));
          present.set(migration.table, columns);
        }
        if (columns.has(migration.column)) {
          console.log(`${migration.column} column already exists`);
          continue;
        }
        try {
          await db.execute(migration.sql);
          columns.add(migration.column);
          console.log(`Added ${migration.column} column to ${migration.table} table`);
        } catch (cause) {
          console.error(`${migration.column} column could not be added:`, cause);
        }
      }
      await db.execute(WRITE_SCHEMA_VERSION);
    }

    const [row] = await db.select<{ count: unknown }>(COUNT_COMPANY);
    const count = row?.count;
    console.log("Company count:", count);
    if (count === 0) {
      console.log("Creating default company...");
      await db.execute(INSERT_DEFAULT_COMPANY, Object.values(DEFAULT_COMPANY));
      console.log("Default company created");
    }
  } catch (cause) {
    console.error("Error creating tables:", cause);
    throw new Error(`Failed to create tables: ${messageOf(cause, String)}`);
  }
}
