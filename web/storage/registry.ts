// The company registry: which companies exist, their database files, and which
// one is active. It lives in a database of its own, companies_registry.db.
import type { MockDatabases } from "./mock";
import type { Serial } from "./serial";
import { SqlDatabase, type DatabaseConnection, type StorageBridge } from "./sql";
import { REGISTRY_TABLES, createTableStatement } from "./tables";
import type { CompanyRegistryEntry } from "./types";
import { messageOf } from "../bridge/rejection";

export type { CompanyRegistryEntry };

export const REGISTRY_DB = "sqlite:companies_registry.db";

const FILE_COUNTER = "company_file";

/** The registry layout this program writes; raise it with every new registry table. */
export const REGISTRY_VERSION = 1;
const READ_REGISTRY_VERSION = "PRAGMA user_version";
const WRITE_REGISTRY_VERSION = `PRAGMA user_version = ${REGISTRY_VERSION}`;

const INSERT_ENTRY =
  "INSERT INTO companies_registry (name, db_file, created_at, last_accessed) VALUES (?, ?, datetime('now'), datetime('now'))";

const ACTIVE_ENTRY =
  "SELECT cr.* FROM companies_registry cr JOIN active_company ac ON cr.id = ac.company_id WHERE ac.id = 1";

// The engine reads the double-quoted word as the text 'now'.
const TOUCH_ENTRY = 'UPDATE companies_registry SET last_accessed = datetime("now") WHERE id = ?';

const MAX_FILE_TRIES = 100;

/** The registry's operations, around one registry connection for the life of the page. */
export type Registry = ReturnType<typeof createRegistry>;

export function createRegistry(bridge: StorageBridge, mocks: MockDatabases, serial: Serial) {
  let registry: DatabaseConnection | null = null;
  let starting: Promise<DatabaseConnection> | null = null;

  async function startRegistry(): Promise<DatabaseConnection> {
    console.log("Initializing companies registry database...");
    try {
      if (bridge.isDesktopShell()) {
        registry = await SqlDatabase.load(bridge, REGISTRY_DB);
        console.log("Registry database loaded successfully");
        await createRegistryTables();
        console.log("Registry database tables created/verified");
      } else {
        console.warn("⚠️  Running in browser mode - using mock registry database");
        registry = mocks.registry;
        await createRegistryTables();
        console.log("Mock registry database initialized");
      }
      return registry;
    } catch (cause) {
      console.error("Failed to initialize registry database:", cause);
      registry = null;
      throw new Error(`Registry database initialization failed: ${messageOf(cause, String)}`);
    }
  }

  /** The registry connection, after its tables and first company exist. */
  function initRegistry(): Promise<DatabaseConnection> {
    if (registry) return Promise.resolve(registry);
    if (starting) return starting;
    const start = startRegistry().finally(() => {
      if (starting === start) starting = null;
    });
    starting = start;
    return start;
  }

  /** The registry connection, starting it when there is none. */
  function getRegistry(): Promise<DatabaseConnection> {
    return initRegistry();
  }

  /**
   * Creates the registry tables of a registry marked below REGISTRY_VERSION
   * (then marks it) and, in an empty registry, the first company
   * "My Company" with company_1.db, made active.
   */
  async function createRegistryTables(): Promise<void> {
    const db = registry;
    if (!db) throw new Error("Registry database not initialized");
    try {
      // As a company file, the registry keeps the layout it holds in user_version.
      const [stored] = await db.select<{ user_version: unknown }>(READ_REGISTRY_VERSION);
      const version = typeof stored?.user_version === "number" ? stored.user_version : 0;
      if (version < REGISTRY_VERSION) {
        console.log("Creating registry tables...");
        for (const table of REGISTRY_TABLES) await db.execute(createTableStatement(table));
        await db.execute(WRITE_REGISTRY_VERSION);
        console.log("Registry tables created successfully");
      }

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
      throw new Error(`Failed to create registry tables: ${messageOf(cause, String)}`);
    }
  }

  /** Every registry entry, ordered by name (byte-wise). */
  async function listRegistryEntries(): Promise<CompanyRegistryEntry[]> {
    const db = await getRegistry();
    return db.select<CompanyRegistryEntry>("SELECT * FROM companies_registry ORDER BY name");
  }

  /** The active company's entry, or null, read without renewing its `last_accessed`. */
  async function readActiveEntry(): Promise<CompanyRegistryEntry | null> {
    const db = await getRegistry();
    const [entry] = await db.select<CompanyRegistryEntry>(ACTIVE_ENTRY);
    return entry ?? null;
  }

  /**
   * The active company's entry, or null. Renews its `last_accessed` and answers
   * the row as it was read, with the previous access time.
   */
  async function getActiveRegistryEntry(): Promise<CompanyRegistryEntry | null> {
    const entry = await readActiveEntry();
    if (!entry) return null;
    const db = await getRegistry();
    await db.execute(TOUCH_ENTRY, [entry.id]);
    return entry;
  }

  /** Makes the company active; an id without a registry row is refused by the database. */
  async function setActiveCompany(companyId: number): Promise<void> {
    const db = await getRegistry();
    await db.execute(
      "INSERT INTO active_company (id, company_id) VALUES (1, ?) ON CONFLICT(id) DO UPDATE SET company_id = ?",
      [companyId, companyId],
    );
    await db.execute(TOUCH_ENTRY, [companyId]);
  }

  // A file that holds tables, or that cannot be opened as a database, belongs
  // to someone else: a company that was deleted, or a file the registry does
  // not know. The engine's own tables (sqlite_sequence stays behind when a
  // failed import drops its tables) hold nothing of a company. After too many
  // such files the last failure is reported.
  async function fileInUse(dbFile: string, lastTry: boolean): Promise<boolean> {
    try {
      const db = await SqlDatabase.load(bridge, `sqlite:${dbFile}`);
      const [row] = await db.select<{ count: unknown }>(
        "SELECT COUNT(*) as count FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'",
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
  async function registerCompany(name: string): Promise<CompanyRegistryEntry> {
    const db = await getRegistry();
    const [max] = await db.select<{ max_id: number | null }>(
      "SELECT MAX(id) as max_id FROM companies_registry",
    );
    const [last] = await db.select<{ value: number }>(
      "SELECT value FROM registry_counters WHERE name = ?",
      [FILE_COUNTER],
    );
    let number = Math.max(max?.max_id ?? 0, last?.value ?? 0) + 1;
    // Outside the desktop shell there are no files to look at.
    if (bridge.isDesktopShell()) {
      let tries = 1;
      while (await fileInUse(`company_${number}.db`, tries === MAX_FILE_TRIES)) {
        number += 1;
        tries += 1;
      }
    }
    // The number is taken together with the entry: when the entry is refused,
    // the number stays free, and so does the file just looked at (it holds no
    // tables, so the next creation takes it).
    const id = await serial.inTransaction(db, async () => {
      await db.execute(
        "INSERT INTO registry_counters (name, value) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET value = excluded.value",
        [FILE_COUNTER, number],
      );
      const result = await db.execute(INSERT_ENTRY, [name, `company_${number}.db`]);
      return result.lastInsertId;
    });
    const [entry] = await db.select<CompanyRegistryEntry>(
      "SELECT * FROM companies_registry WHERE id = ?",
      [id],
    );
    return entry;
  }

  /** Removes a company's entry (its file stays); the active company is refused. */
  async function unregisterCompany(companyId: number): Promise<void> {
    const active = await getActiveRegistryEntry();
    if (active && active.id === companyId) {
      throw new Error(
        "Cannot delete the currently active company. Please switch to another company first.",
      );
    }
    const db = await getRegistry();
    await db.execute("DELETE FROM companies_registry WHERE id = ?", [companyId]);
  }

  async function renameRegistryEntry(companyId: number, name: string): Promise<void> {
    const db = await getRegistry();
    await db.execute("UPDATE companies_registry SET name = ? WHERE id = ?", [name, companyId]);
  }

  /**
   * Undoes registerCompany after a failed creation, so the list shows no company
   * that was never made, and gives its number back when no creation took a
   * later one. Its file (if any) stays; the next creation takes that number
   * only when the file holds no tables.
   */
  async function forgetRegistryEntry(entry: CompanyRegistryEntry): Promise<void> {
    try {
      const db = await getRegistry();
      await db.execute("DELETE FROM companies_registry WHERE id = ?", [entry.id]);
      const number = Number(/^company_(\d+)\.db$/.exec(entry.db_file)?.[1]);
      if (Number.isInteger(number)) {
        await db.execute("UPDATE registry_counters SET value = ? WHERE name = ? AND value = ?", [
          number - 1,
          FILE_COUNTER,
          number,
        ]);
      }
    } catch (cause) {
      console.error("Could not remove the registry entry of a failed creation:", cause);
    }
  }

  /** Every company, ordered by name. */
  function getAllCompanies(): Promise<CompanyRegistryEntry[]> {
    return listRegistryEntries();
  }

  /** The active company's entry, or null; renews its `last_accessed`. */
  function getActiveCompany(): Promise<CompanyRegistryEntry | null> {
    return getActiveRegistryEntry();
  }

  return {
    initRegistry,
    getRegistry,
    createRegistryTables,
    listRegistryEntries,
    readActiveEntry,
    getActiveRegistryEntry,
    setActiveCompany,
    registerCompany,
    unregisterCompany,
    renameRegistryEntry,
    forgetRegistryEntry,
    getAllCompanies,
    getActiveCompany,
  };
}
