// The JSON backup of a whole company database: export to a file, reading a
// chosen file, and the import that replaces a company's rows by the backup's,
// keeping their ids. Values from a backup only ever travel as bound
// parameters; table and column names come from our own lists.
import { CLIENT_COLUMNS, COMPANY_COLUMNS, INVOICE_COLUMNS, INVOICE_ITEM_COLUMNS } from "./columns";
import { getCurrentDbFile, getDatabase, openCompanyDatabase } from "./connection";
import { forgetRegistryEntry, registerCompany, type CompanyRegistryEntry } from "./registry";
import { exclusive } from "./serial";
import { SqlDatabase, type DatabaseConnection } from "./sql";
import type { Client, Invoice, InvoiceItem, StoredCompany } from "./types";

export const BACKUP_VERSION = "1.0";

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

/** Reads the current company's whole database. */
export async function exportCompanyData(): Promise<BackupFile> {
  const db = await getDatabase();
  const file = getCurrentDbFile();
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

/** Exports the current company and hands the file to the web view as a download. */
export async function exportToFile(): Promise<void> {
  const backup = await exportCompanyData();
  const name = backupFileName(backup.company.name);
  const blob = new Blob([backupText(backup)], { type: "application/json" });
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  document.body.removeChild(link);
  URL.revokeObjectURL(url);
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

const isRowList = (value: unknown): value is Row[] =>
  Array.isArray(value) &&
  value.every((row) => typeof row === "object" && row !== null && !Array.isArray(row));

function insertStatement(table: string, columns: readonly string[]): string {
  return `INSERT INTO ${table} (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")})`;
}

// The company row is written without logo_path, which no operation uses.
const IMPORTED_COMPANY_COLUMNS = [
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
  "invoice_prefix",
  "next_invoice_number",
  "locale",
  "interface_language",
  "is_vat_payer",
  "pdf_layout",
  "export_directory",
  "template_path",
  "qr_code_type",
] as const satisfies readonly (typeof COMPANY_COLUMNS)[number][];

function vatPayerFlag(value: unknown): number {
  if (typeof value === "number") return value !== 0 ? 1 : 0;
  if (typeof value === "string") return value !== "" ? 1 : 0;
  return value === true ? 1 : 0;
}

const valuesOf = (row: Row, columns: readonly string[]) =>
  columns.map((column) => row[column] ?? null);

/**
 * Replaces every row of a company database (the given connection, else the
 * current one) by the backup's, keeping ids, in one transaction: a failure
 * anywhere leaves the database as it was. The company row takes `companyName`
 * when one is given, and always the id 1.
 */
export async function importCompanyData(
  backup: BackupFile,
  companyName?: string,
  connection?: DatabaseConnection,
): Promise<void> {
  const data = backup as unknown as Row;
  const company = data.company;
  if (
    typeof company !== "object" ||
    company === null ||
    !isRowList(data.clients) ||
    !isRowList(data.invoices) ||
    !isRowList(data.invoice_items)
  ) {
    throw new Error("Invalid backup file format");
  }
  const companyRow = company as Row;
  const clients = data.clients;
  const invoices = data.invoices;
  const items = data.invoice_items;
  const name = companyName ? companyName : companyRow.name;
  console.log("[Import] Starting import...", {
    company: name,
    clients: clients.length,
    invoices: invoices.length,
    invoice_items: items.length,
  });

  if (backup.version !== BACKUP_VERSION) {
    console.warn(
      `Backup version ${String(backup.version)} may not be fully compatible with current version ${BACKUP_VERSION}`,
    );
  }

  const db = connection ?? (await getDatabase());
  console.log(
    "[Import] Using database:",
    connection instanceof SqlDatabase ? connection.path : getCurrentDbFile(),
  );

  await exclusive(db, async () => {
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
        is_vat_payer: vatPayerFlag(companyRow.is_vat_payer),
        next_invoice_number: companyRow.next_invoice_number ?? 1,
      };
      await db.execute(
        insertStatement("company", IMPORTED_COMPANY_COLUMNS),
        valuesOf(row, IMPORTED_COMPANY_COLUMNS),
      );

      console.log("[Import] Importing", clients.length, "clients...");
      const insertClient = insertStatement("clients", CLIENT_COLUMNS);
      for (const client of clients)
        await db.execute(insertClient, valuesOf(client, CLIENT_COLUMNS));

      console.log("[Import] Importing", invoices.length, "invoices...");
      const insertInvoice = insertStatement("invoices", INVOICE_COLUMNS);
      for (const invoice of invoices)
        await db.execute(insertInvoice, valuesOf(invoice, INVOICE_COLUMNS));

      console.log("[Import] Importing", items.length, "invoice items...");
      const insertItem = insertStatement("invoice_items", INVOICE_ITEM_COLUMNS);
      for (const item of items) await db.execute(insertItem, valuesOf(item, INVOICE_ITEM_COLUMNS));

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

function failure(prefix: string, logLine: string, cause: unknown): Error {
  console.error(logLine, cause);
  return new Error(prefix + (cause instanceof Error ? cause.message : "Unknown error"));
}

/** Replaces the current company's data by the backup's; the registry entry keeps its name. */
export async function restoreBackup(backup: BackupFile): Promise<void> {
  try {
    await importCompanyData(backup);
    console.log("✅ Backup restored to current company");
  } catch (cause) {
    throw failure("Failed to restore backup: ", "Error restoring backup:", cause);
  }
}

/**
 * Registers a company under `name` and fills its new database from the
 * backup. The page stays connected to the company it shows and the active
 * company does not change; when the import fails the new entry is removed.
 */
export async function createCompanyFromBackup(
  name: string,
  backup: BackupFile,
): Promise<CompanyRegistryEntry> {
  let entry: CompanyRegistryEntry | null = null;
  try {
    entry = await registerCompany(name);
    console.log("Created company registry:", entry);
    const db = await openCompanyDatabase(entry.db_file);
    await importCompanyData(backup, name, db);
    console.log("✅ Company created from backup:", name);
    return entry;
  } catch (cause) {
    if (entry) await forgetRegistryEntry(entry);
    throw failure(
      "Failed to create company from backup: ",
      "Error creating company from backup:",
      cause,
    );
  }
}
