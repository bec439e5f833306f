// The company registry: which companies exist, their database files, and which
// one is active. It lives in a database of its own, companies_registry.db.
import { openCompanyDatabase, switchDatabase } from "./connection";
import { mockDatabase, mockRegistryDatabase } from "./mock";
import { SqlDatabase, isDesktopShell, type DatabaseConnection } from "./sql";

/** A row of companies_registry as the host returns it. */
export interface CompanyRegistryEntry {
  id: number;
  name: string;
  db_file: string;
  created_at: string;
  last_accessed: string | null;
}

export const REGISTRY_DB = "sqlite:companies_registry.db";

export const CREATE_REGISTRY_TABLE = `CREATE TABLE IF NOT EXISTS companies_registry (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  db_file TEXT UNIQUE NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  last_accessed DATETIME
)`;

export const CREATE_ACTIVE_COMPANY_TABLE = `CREATE TABLE IF NOT EXISTS active_company (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  company_id INTEGER NOT NULL,
  FOREIGN KEY (company_id) REFERENCES companies_registry(id)
)`;

// The last number given to a company database file. File names come from it,
// so a number is never handed out twice, also after its company was deleted
// (its file stays on disk).
export const CREATE_COUNTERS_TABLE = `CREATE TABLE IF NOT EXISTS registry_counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
)`;

const FILE_COUNTER = "company_file";

const INSERT_ENTRY =
  "INSERT INTO companies_registry (name, db_file, created_at, last_accessed) VALUES (?, ?, datetime('now'), datetime('now'))";

// The engine reads the double-quoted word as the text 'now'.
const TOUCH_ENTRY = 'UPDATE companies_registry SET last_accessed = datetime("now") WHERE id = ?';

let registry: DatabaseConnection | null = null;
let starting: Promise<DatabaseConnection> | null = null;

function messageOf(cause: unknown): string {
  return cause instanceof Error ? cause.message : String(cause);
}

function failure(prefix: string, logLine: string, cause: unknown): Error {
  console.error(logLine, cause);
  return new Error(prefix + (cause instanceof Error ? cause.message : "Unknown error"));
}

async function startRegistry(): Promise<DatabaseConnection> {
  console.log("Initializing companies registry database...");
  try {
    if (isDesktopShell()) {
      registry = await SqlDatabase.load(REGISTRY_DB);
      console.log("Registry database loaded successfully");
      await createRegistryTables();
      console.log("Registry database tables created/verified");
    } else {
      console.warn("⚠️  Running in browser mode - using mock registry database");
      registry = mockRegistryDatabase;
      await createRegistryTables();
      console.log("Mock registry database initialized");
    }
    return registry;
  } catch (cause) {
    console.error("Failed to initialize registry database:", cause);
    registry = null;
    throw new Error(`Registry database initialization failed: ${messageOf(cause)}`);
  }
}

/** The registry connection, after its tables and first company exist. */
export function initRegistry(): Promise<DatabaseConnection> {
  if (registry) return Promise.resolve(registry);
  if (starting) return starting;
  const start = startRegistry().finally(() => {
    if (starting === start) starting = null;
  });
  starting = start;
  return start;
}

/** The registry connection, starting it when there is none. */
export function getRegistry(): Promise<DatabaseConnection> {
  return initRegistry();
}

/**
 * Creates the registry tables and, in an empty registry, the first company
 * "My Company" with company_1.db, made active.
 */
export async function createRegistryTables(): Promise<void> {
  const db = registry;
  if (!db) throw new Error("Registry database not initialized");
  try {
    console.log("Creating registry tables...");
    await db.execute(CREATE_REGISTRY_TABLE);
    await db.execute(CREATE_ACTIVE_COMPANY_TABLE);
    await db.execute(CREATE_COUNTERS_TABLE);
    console.log("Registry tables created successfully");

    const [row] = await db.select<{ count: unknown }>(
      "SELECT COUNT(*) as count FROM companies_registry",
    );
    const count = row?.count;
    console.log("Companies count:", count);
    if (count === 0) {
      console.log("No companies found, creating default company...");
      try {
        await db.execute(INSERT_ENTRY, ["My Company", "company_1.db"]);
        // A fresh registry gives its first row id 1.
        await db.execute("INSERT OR REPLACE INTO active_company (id, company_id) VALUES (1, 1)");
        console.log("Default company created in registry");
      } catch {
        console.log("Default company already exists or conflict detected, skipping insertion");
      }
    }
  } catch (cause) {
    console.error("Error creating registry tables:", cause);
    throw new Error(`Failed to create registry tables: ${messageOf(cause)}`);
  }
}

/** Every registry entry, ordered by name (byte-wise). */
export async function listRegistryEntries(): Promise<CompanyRegistryEntry[]> {
  const db = await getRegistry();
  return db.select<CompanyRegistryEntry>("SELECT * FROM companies_registry ORDER BY name");
}

/**
 * The active company's entry, or null. Renews its `last_accessed` and answers
 * the row as it was read, with the previous access time.
 */
export async function getActiveRegistryEntry(): Promise<CompanyRegistryEntry | null> {
  const db = await getRegistry();
  const [entry] = await db.select<CompanyRegistryEntry>(
    "SELECT cr.* FROM companies_registry cr JOIN active_company ac ON cr.id = ac.company_id WHERE ac.id = 1",
  );
  if (!entry) return null;
  await db.execute(TOUCH_ENTRY, [entry.id]);
  return entry;
}

/** Makes the company active; an id without a registry row is refused by the database. */
export async function setActiveCompany(companyId: number): Promise<void> {
  const db = await getRegistry();
  await db.execute(
    "INSERT INTO active_company (id, company_id) VALUES (1, ?) ON CONFLICT(id) DO UPDATE SET company_id = ?",
    [companyId, companyId],
  );
  await db.execute(TOUCH_ENTRY, [companyId]);
}

const MAX_FILE_TRIES = 100;

// A file that holds tables, or that cannot be opened as a database, belongs to
// someone else: a company that was deleted, or a file the registry does not
// know. After too many such files the last failure is reported. Outside the
// desktop shell there are no files; the in-memory database answers.
async function fileInUse(dbFile: string, lastTry: boolean): Promise<boolean> {
  try {
    const db = isDesktopShell() ? await SqlDatabase.load(`sqlite:${dbFile}`) : mockDatabase;
    const [row] = await db.select<{ count: unknown }>(
      "SELECT COUNT(*) as count FROM sqlite_schema",
    );
    return typeof row?.count === "number" && row.count > 0;
  } catch (cause) {
    if (lastTry) throw cause;
    console.warn("Skipping database file that cannot be opened:", dbFile, cause);
    return true;
  }
}

/**
 * Adds a company under `name` with a database file of its own: "company_"
 * and a number never given before, skipping a number whose file already
 * holds data. Answers the new entry.
 */
export async function registerCompany(name: string): Promise<CompanyRegistryEntry> {
  const db = await getRegistry();
  const [max] = await db.select<{ max_id: number | null }>(
    "SELECT MAX(id) as max_id FROM companies_registry",
  );
  const [last] = await db.select<{ value: number }>(
    "SELECT value FROM registry_counters WHERE name = ?",
    [FILE_COUNTER],
  );
  let number = Math.max(max?.max_id ?? 0, last?.value ?? 0) + 1;
  let tries = 1;
  while (await fileInUse(`company_${number}.db`, tries === MAX_FILE_TRIES)) {
    number += 1;
    tries += 1;
  }
  await db.execute(
    "INSERT INTO registry_counters (name, value) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET value = excluded.value",
    [FILE_COUNTER, number],
  );

  const result = await db.execute(INSERT_ENTRY, [name, `company_${number}.db`]);
  const [entry] = await db.select<CompanyRegistryEntry>(
    "SELECT * FROM companies_registry WHERE id = ?",
    [result.lastInsertId],
  );
  return entry;
}

/** Removes a company's entry (its file stays); the active company is refused. */
export async function unregisterCompany(companyId: number): Promise<void> {
  const active = await getActiveRegistryEntry();
  if (active && active.id === companyId) {
    throw new Error(
      "Cannot delete the currently active company. Please switch to another company first.",
    );
  }
  const db = await getRegistry();
  await db.execute("DELETE FROM companies_registry WHERE id = ?", [companyId]);
}

export async function renameRegistryEntry(companyId: number, name: string): Promise<void> {
  const db = await getRegistry();
  await db.execute("UPDATE companies_registry SET name = ? WHERE id = ?", [name, companyId]);
}

/**
 * Undoes registerCompany after a failed creation, so the list shows no company
 * that was never made. Its file (if any) stays, and its number is never reused.
 */
export async function forgetRegistryEntry(entry: CompanyRegistryEntry): Promise<void> {
  try {
    const db = await getRegistry();
    await db.execute("DELETE FROM companies_registry WHERE id = ?", [entry.id]);
  } catch (cause) {
    console.error("Could not remove the registry entry of a failed creation:", cause);
  }
}

/**
 * Registers a company and prepares its new database (schema and company row
 * under `name`). The page stays connected to the company it shows and the
 * active company does not change; the caller switches to the new one.
 */
export async function createNewCompany(name: string): Promise<CompanyRegistryEntry> {
  let entry: CompanyRegistryEntry | null = null;
  try {
    entry = await registerCompany(name);
    const db = await openCompanyDatabase(entry.db_file);
    await db.execute("UPDATE company SET name = ? WHERE id = 1", [name]);
    console.log("New company created:", entry);
    return entry;
  } catch (cause) {
    if (entry) await forgetRegistryEntry(entry);
    throw failure("Failed to create new company: ", "Error creating new company:", cause);
  }
}

/**
 * Makes the company active and moves the page's connection to its file. When
 * its file cannot be opened, the previously active company is made active
 * again and the page keeps the connection it had.
 */
export async function switchCompany(companyId: number): Promise<void> {
  try {
    const entries = await listRegistryEntries();
    const entry = entries.find((e) => e.id === companyId);
    if (!entry) throw new Error("Company not found");
    const previous = await getActiveRegistryEntry();
    await setActiveCompany(companyId);
    try {
      await switchDatabase(entry.db_file);
    } catch (cause) {
      if (previous && previous.id !== companyId) {
        await setActiveCompany(previous.id).catch((undoCause: unknown) =>
          console.error("Could not make the previous company active again:", undoCause),
        );
      }
      throw cause;
    }
    console.log("Switched to company:", entry);
  } catch (cause) {
    throw failure("Failed to switch company: ", "Error switching company:", cause);
  }
}

/** Removes the company from the registry; its database file stays on disk. */
export async function deleteCompany(companyId: number): Promise<void> {
  try {
    await unregisterCompany(companyId);
    console.log("Company deleted from registry:", companyId);
  } catch (cause) {
    throw failure("Failed to delete company: ", "Error deleting company:", cause);
  }
}

/** Every company, ordered by name. */
export function getAllCompanies(): Promise<CompanyRegistryEntry[]> {
  return listRegistryEntries();
}

/** The active company's entry, or null; renews its `last_accessed`. */
export function getActiveCompany(): Promise<CompanyRegistryEntry | null> {
  return getActiveRegistryEntry();
}
