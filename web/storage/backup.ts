// The JSON backup of a whole company database: export to a file, reading a
// chosen file, and the import that replaces a company's rows by the backup's,
// keeping their ids. Values from a backup only ever travel as bound
// parameters; table and column names come from the table descriptions.
import { saveDownload } from "../bridge/download";
import { findBackupFault } from "./backupCheck";
import { isVatPayerWhenSet } from "./companyRules";
import { fileOf, type CompanyConnection } from "./connection";
import { failure } from "./failure";
import type { Registry } from "./registry";
import type { Serial } from "./serial";
import { SqlDatabase, type DatabaseConnection } from "./sql";
import {
  CLIENTS_TABLE,
  COMPANY_TABLE,
  INVOICES_TABLE,
  INVOICE_ITEMS_TABLE,
  columnsOf,
  columnsWithout,
  insertStatement,
  type TableDescription,
} from "./tables";
import type { Client, CompanyRegistryEntry, Invoice, InvoiceItem, StoredCompany } from "./types";

export const BACKUP_VERSION = "1.0";

/**
 * How a failed import's message begins, before the cause's message: the
 * restore over the current company, and the new company made from a backup.
 */
export const IMPORT_LEAD_INS = {
  restore: "Failed to restore backup: ",
  create: "Failed to create company from backup: ",
} as const;

/** A company database as one JSON object; rows as stored, keys in column order. */
export interface BackupFile {
  version: string;
  /** ISO 8601 in UTC with milliseconds. */
  exported_at: string;
  company: StoredCompany;
  clients: Client[];
  invoices: Invoice[];
  invoice_items: InvoiceItem[];
}

type Row = Record<string, unknown>;

/**
 * The company's name with every character other than A-Z, a-z and 0-9 as "_"
 * (each UTF-16 unit counts), lower-cased, then "_backup_", the UTC date and ".json".
 */
export function backupFileName(companyName: string, when: Date = new Date()): string {
  const base = companyName.replace(/[^A-Za-z0-9]/g, "_").toLowerCase();
  return `${base}_backup_${when.toISOString().slice(0, 10)}.json`;
}

/** The file's text: two spaces per level, no line break at the end. */
export function backupText(backup: BackupFile): string {
  return JSON.stringify(backup, null, 2);
}

const present = (value: unknown) =>
  value !== undefined && value !== null && value !== false && value !== 0 && value !== "";

/**
 * Reads and parses a backup file the user chose. A text that is not JSON
 * fails with the parser's error; a file without `version`, `company`,
 * `clients` and `invoices` with "Invalid backup file format".
 */
export async function importFromFile(file: Blob): Promise<BackupFile> {
  let text: string;
  try {
    text = await file.text();
  } catch {
    throw new Error("Failed to read file");
  }
  const data = JSON.parse(text) as unknown;
  if (typeof data !== "object" || data === null) throw new Error("Invalid backup file format");
  const backup = data as Row;
  if (
    !present(backup.version) ||
    !present(backup.company) ||
    !present(backup.clients) ||
    !present(backup.invoices)
  ) {
    throw new Error("Invalid backup file format");
  }
  return data as BackupFile;
}

const lengthOf = (value: unknown) => (Array.isArray(value) ? value.length : undefined);

/** What an import writes into one table: its insert and the row's values in that order. */
function importedTable(table: TableDescription, columns: readonly string[] = columnsOf(table)) {
  return {
    insert: insertStatement(table, columns),
    values: (row: Row) => columns.map((column) => row[column] ?? null),
  };
}

// The company row is written without logo_path, which no operation uses.
const IMPORTED_COMPANY = importedTable(COMPANY_TABLE, columnsWithout(COMPANY_TABLE, "logo_path"));
const IMPORTED_CLIENT = importedTable(CLIENTS_TABLE);
const IMPORTED_INVOICE = importedTable(INVOICES_TABLE);
const IMPORTED_ITEM = importedTable(INVOICE_ITEMS_TABLE);

export type Backup = ReturnType<typeof createBackup>;

export function createBackup(connection: CompanyConnection, registry: Registry, serial: Serial) {
  /** Reads the current company's whole database. */
  async function exportCompanyData(): Promise<BackupFile> {
    const db = await connection.getDatabase();
    const file = connection.getCurrentDbFile();
    console.log("[Backup] Starting export from database:", file);
    const [companies, clients, invoices, invoiceItems] = await Promise.all([
      db.select<StoredCompany>("SELECT * FROM company LIMIT 1"),
      db.select<Client>("SELECT * FROM clients ORDER BY id"),
      db.select<Invoice>("SELECT * FROM invoices ORDER BY id"),
      db.select<InvoiceItem>("SELECT * FROM invoice_items ORDER BY id"),
    ]);
    const company = companies[0];
    console.log("[Backup] Export data counts:", {
      database: file,
      company: company?.name,
      clients: clients.length,
      invoices: invoices.length,
      invoice_items: invoiceItems.length,
    });
    if (!company) throw new Error("No company data found to export");
    return {
      version: BACKUP_VERSION,
      exported_at: new Date().toISOString(),
      company,
      clients,
      invoices,
      invoice_items: invoiceItems,
    };
  }

  /**
   * Exports the current company and has the host save the file into the
   * Downloads folder (saveDownload); answers the saved file's path once it is
   * whole there, or fails with the host's refusal.
   */
  async function exportToFile(): Promise<string> {
    const backup = await exportCompanyData();
    const bytes = new TextEncoder().encode(backupText(backup));
    return saveDownload(bytes, backupFileName(backup.company.name));
  }

  /**
   * Replaces every row of a company database (the given connection, else the
   * current one) by the backup's, keeping ids, in one transaction: a failure
   * anywhere leaves the database as it was. The company row takes
   * `companyName` when one is given, and always the id 1. A backup with a
   * value its table cannot hold, or a row that refers to a row the file
   * lacks, is refused with a `BackupFault` (findBackupFault) before anything
   * changes.
   */
  async function importCompanyData(
    backup: BackupFile,
    companyName?: string,
    given?: DatabaseConnection,
  ): Promise<void> {
    const data = backup as unknown as Row;
    const company = data.company;
    const companyRow = (typeof company === "object" && company !== null ? company : {}) as Row;
    const name = companyName ? companyName : companyRow.name;
    console.log("[Import] Starting import...", {
      company: name,
      clients: lengthOf(data.clients),
      invoices: lengthOf(data.invoices),
      invoice_items: lengthOf(data.invoice_items),
    });
    const fault = findBackupFault(backup, Boolean(companyName));
    if (fault) throw fault;
    const clients = data.clients as Row[];
    const invoices = data.invoices as Row[];
    const items = data.invoice_items as Row[];

    if (backup.version !== BACKUP_VERSION) {
      console.warn(
        `Backup version ${String(backup.version)} may not be fully compatible with current version ${BACKUP_VERSION}`,
      );
    }

    const db = given ?? (await connection.getDatabase());
    console.log("[Import] Using database:", given ? fileOf(given) : connection.getCurrentDbFile());

    await serial.exclusive(db, async () => {
      console.log("[Import] Starting transaction...");
      await db.execute("BEGIN TRANSACTION");
      try {
        console.log("[Import] Clearing existing data...");
        for (const table of ["invoice_items", "invoices", "clients", "company"]) {
          await db.execute(`DELETE FROM ${table}`);
        }

        console.log("[Import] Importing company:", name);
        const row: Row = {
          ...companyRow,
          id: 1,
          name,
          is_vat_payer: isVatPayerWhenSet(companyRow.is_vat_payer) ? 1 : 0,
          next_invoice_number: companyRow.next_invoice_number ?? 1,
        };
        await db.execute(IMPORTED_COMPANY.insert, IMPORTED_COMPANY.values(row));

        console.log("[Import] Importing", clients.length, "clients...");
        for (const client of clients)
          await db.execute(IMPORTED_CLIENT.insert, IMPORTED_CLIENT.values(client));

        console.log("[Import] Importing", invoices.length, "invoices...");
        for (const invoice of invoices)
          await db.execute(IMPORTED_INVOICE.insert, IMPORTED_INVOICE.values(invoice));

        console.log("[Import] Importing", items.length, "invoice items...");
        for (const item of items)
          await db.execute(IMPORTED_ITEM.insert, IMPORTED_ITEM.values(item));

        console.log("[Import] Committing transaction...");
        await db.execute("COMMIT");
        console.log("✅ Company data imported successfully");
      } catch (cause) {
        console.error("[Import] Error during import:", cause);
        console.log("[Import] Rolling back transaction...");
        try {
          await db.execute("ROLLBACK");
        } catch (rollbackCause) {
          console.error("[Import] Rollback failed:", rollbackCause);
        }
        throw cause;
      }
    });
  }

  /** Replaces the current company's data by the backup's; the registry entry keeps its name. */
  async function restoreBackup(backup: BackupFile): Promise<void> {
    try {
      await importCompanyData(backup);
      console.log("✅ Backup restored to current company");
    } catch (cause) {
      throw failure(IMPORT_LEAD_INS.restore, "Error restoring backup:", cause);
    }
  }

  /**
   * A company database file that an import failed to fill, given back: its
   * tables dropped and its layout number cleared, so that the file holds nothing and the next company
   * created takes its number (registerCompany skips only files that hold
   * tables). The file itself stays: no host command the page may use
   * removes a file from the configuration folder.
   */
  async function emptyFailedFile(db: DatabaseConnection): Promise<void> {
    if (!(db instanceof SqlDatabase)) return;
    try {
      for (const table of ["invoice_items", "invoices", "clients", "company"]) {
        await db.execute(`DROP TABLE IF EXISTS ${table}`);
      }
      // An empty file has no layout yet: the next opening creates its tables.
      await db.execute("PRAGMA user_version = 0");
    } catch (cause) {
      console.error("Could not empty the database file of a failed import:", fileOf(db), cause);
    }
  }

  /**
   * Registers a company under `name` and fills its new database from the
   * backup. The page stays connected to the company it shows and the active
   * company does not change. A backup that findBackupFault refuses creates
   * nothing; when the import fails later, the new entry is removed and its
   * file emptied, so the next company gets the same number.
   */
  async function createCompanyFromBackup(
    name: string,
    backup: BackupFile,
  ): Promise<CompanyRegistryEntry> {
    let entry: CompanyRegistryEntry | null = null;
    let db: DatabaseConnection | null = null;
    try {
      const fault = findBackupFault(backup, name !== "");
      if (fault) throw fault;
      entry = await registry.registerCompany(name);
      console.log("Created company registry:", entry);
      db = await connection.openCompanyDatabase(entry.db_file);
      await importCompanyData(backup, name, db);
      console.log("✅ Company created from backup:", name);
      return entry;
    } catch (cause) {
      if (db) await emptyFailedFile(db);
      if (entry) await registry.forgetRegistryEntry(entry);
      throw failure(IMPORT_LEAD_INS.create, "Error creating company from backup:", cause);
    }
  }

  return {
    exportCompanyData,
    exportToFile,
    importFromFile,
    importCompanyData,
    restoreBackup,
    createCompanyFromBackup,
  };
}
