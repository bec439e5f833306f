// The company connection: the one current connection to the active company's
// database, shared by every data operation, opened on first use and replaced
// when the user switches company.
//
// Rules beyond the plain open-or-share:
// - A start in flight is shared only by callers that want the same file (or
//   name none). A caller that wants another file waits for that start to end
//   and then opens its own file, so it never receives a connection to a file
//   it did not ask for.
// - A failed start or switch puts back the connection that was last opened
//   successfully (the company the screen still shows), or leaves none when
//   there was none; it never leaves a connection to the file that failed.
import type { MockDatabases } from "./mock";
import { createTables } from "./schema";
import { SqlDatabase, type DatabaseConnection, type StorageBridge } from "./sql";
import { messageOf } from "../bridge/rejection";

export type { DatabaseConnection };

/** The current file name while the in-memory database is in use. */
export const MOCK_DB_FILE = "mock";

interface Current {
  connection: DatabaseConnection;
  file: string;
}

interface Start {
  file: string | undefined;
  promise: Promise<DatabaseConnection>;
}

/** The database file a connection names: "mock" for the in-memory one. */
export function fileOf(connection: DatabaseConnection): string {
  return connection instanceof SqlDatabase ? connection.file : MOCK_DB_FILE;
}

/** The company connection manager's operations. */
export type CompanyConnection = ReturnType<typeof createConnection>;

/**
 * `activeFile` answers the active company's database file, or null when no
 * company is active; it is asked whenever a start names no file.
 */
export function createConnection(
  bridge: StorageBridge,
  mocks: MockDatabases,
  activeFile: () => Promise<string | null>,
) {
  let current: Current | null = null;
  let lastOpened: Current | null = null;
  let inFlight: Start | null = null;

  /** The current company connection, or null; starts nothing. */
  function getCurrentConnection(): DatabaseConnection | null {
    return current?.connection ?? null;
  }

  /** The current database file name ("mock" in a browser), or null. */
  function getCurrentDbFile(): string | null {
    return current?.file ?? null;
  }

  // A switch may have cleared the current connection while this start waited
  // on the host; the start's own result is what becomes current.
  function settle(opened: Current): DatabaseConnection {
    current = opened;
    lastOpened = opened;
    return opened.connection;
  }

  async function runStart(dbFile: string | undefined): Promise<DatabaseConnection> {
    console.log(
      dbFile === undefined ? "Initializing database..." : `Initializing database... for ${dbFile}`,
    );
    try {
      if (!bridge.isDesktopShell()) {
        console.warn("⚠️  Running in browser mode - using mock database");
        console.warn(
          "   Data is kept in memory only. Start the desktop program (build it with CMake and run build/quillora) to use the real databases.",
        );
        const mock: Current = { connection: mocks.company, file: MOCK_DB_FILE };
        current = mock;
        await createTables(mock.connection);
        console.log("Mock database initialized");
        return settle(mock);
      }

      let file = dbFile;
      if (file === undefined) {
        const active = await activeFile();
        if (active === null) throw new Error("No active company found");
        file = active;
      }
      if (current && current.file === file) {
        console.log("Database already loaded:", file);
        return current.connection;
      }
      if (current) {
        // Dropped, not closed: the host keeps every database open.
        console.log("Switching from", current.file, "to", file);
        current = null;
      }
      const opened: Current = {
        connection: await SqlDatabase.load(bridge, `sqlite:${file}`),
        file,
      };
      current = opened;
      console.log("Database loaded successfully:", file);
      await createTables(opened.connection);
      console.log("Database tables created/verified");
      return settle(opened);
    } catch (cause) {
      console.error("Failed to initialize database:", cause);
      current = lastOpened;
      throw new Error(`Database initialization failed: ${messageOf(cause, String)}`);
    }
  }

  function begin(dbFile: string | undefined): Promise<DatabaseConnection> {
    const promise = runStart(dbFile).finally(() => {
      if (inFlight?.promise === promise) inFlight = null;
    });
    inFlight = { file: dbFile, promise };
    return promise;
  }

  /**
   * The current connection after opening `dbFile`, or the active company's
   * file when none is given. A file that is already current is returned as it
   * is, without a command to the host.
   */
  async function initDatabase(dbFile?: string): Promise<DatabaseConnection> {
    if (current && dbFile !== undefined && current.file === dbFile) {
      console.log("Database already loaded:", dbFile);
      return current.connection;
    }
    if (inFlight) {
      if (dbFile === undefined || inFlight.file === dbFile) return inFlight.promise;
      await inFlight.promise.catch(() => undefined);
      return initDatabase(dbFile);
    }
    return begin(dbFile);
  }

  /** The current connection, opening the active company's file when there is none. */
  async function getDatabase(): Promise<DatabaseConnection> {
    if (current) {
      console.log("[DB] Returning existing database instance:", current.file);
      return current.connection;
    }
    console.log("[DB] No database instance, initializing...");
    return initDatabase();
  }

  /** The connection to `dbFile`, loaded anew even when it is the current file. */
  async function switchDatabase(dbFile: string): Promise<DatabaseConnection> {
    console.log("Switching to database:", dbFile);
    current = null;
    return initDatabase(dbFile);
  }

  /**
   * The connection to `dbFile`, a company database this page has opened,
   * without a command to the host: the current connection when it names that
   * file, else a handle to it (the host keeps every database it opened open,
   * and refuses statements for one it did not). Outside the desktop shell,
   * the in-memory database.
   */
  function connectionTo(dbFile: string): DatabaseConnection {
    if (current && current.file === dbFile) return current.connection;
    if (!bridge.isDesktopShell()) return mocks.company;
    return SqlDatabase.get(bridge, `sqlite:${dbFile}`);
  }

  /**
   * A connection to `dbFile` with its schema brought up to date, that does not
   * become the current connection: a company being created or filled from a
   * backup is prepared without moving the page away from the company it shows.
   * Outside the desktop shell this is the in-memory database.
   */
  async function openCompanyDatabase(dbFile: string): Promise<DatabaseConnection> {
    const connection = bridge.isDesktopShell()
      ? await SqlDatabase.load(bridge, `sqlite:${dbFile}`)
      : mocks.company;
    await createTables(connection);
    return connection;
  }

  return {
    getCurrentConnection,
    getCurrentDbFile,
    initDatabase,
    getDatabase,
    switchDatabase,
    connectionTo,
    openCompanyDatabase,
  };
}
