// The SQL access object: every statement the storage code sends goes through
// a SqlDatabase, which names a database the host keeps open.
import { invokeCommand, isDesktopShell } from "../bridge/invoke";

/** A value bound to one "?" placeholder. */
export type SqlValue = unknown;

export interface QueryResult {
  /** Rows changed by the statement. */
  rowsAffected: number;
  /** Row id of the last row inserted by the connection that ran the statement. */
  lastInsertId: number;
}

/**
 * What the storage code needs from a database: the host's SqlDatabase or an
 * in-memory stand-in used outside the desktop shell, whose execute may leave
 * either field out.
 */
export interface DatabaseConnection {
  execute(query: string, values?: readonly SqlValue[]): Promise<Partial<QueryResult>>;
  select<T>(query: string, values?: readonly SqlValue[]): Promise<T[]>;
}

/**
 * How the storage code reaches the host. `isDesktopShell` is asked afresh at
 * every start of a connection; when it answers false the in-memory databases
 * are used and `invoke` is never called.
 */
export interface StorageBridge {
  isDesktopShell(): boolean;
  invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T>;
}

/** The page's own bridge: the shell's command bridge through `invokeCommand`. */
export const pageBridge: StorageBridge = {
  isDesktopShell,
  invoke: (cmd, args) => invokeCommand(cmd, args),
};

export class SqlDatabase implements DatabaseConnection {
  readonly bridge: StorageBridge;
  /** The connection string the host answered to load, e.g. "sqlite:company_1.db". */
  readonly path: string;

  constructor(bridge: StorageBridge, path: string) {
    this.bridge = bridge;
    this.path = path;
  }

  /** Opens (creating when missing) the database named by the connection string. */
  static async load(bridge: StorageBridge, db: string): Promise<SqlDatabase> {
    const path = await bridge.invoke<string>("plugin:sql|load", { db });
    return new SqlDatabase(bridge, path);
  }

  /** An object for a connection string, without loading it. */
  static get(bridge: StorageBridge, db: string): SqlDatabase {
    return new SqlDatabase(bridge, db);
  }

  /** The database file name: the connection string after its "sqlite:". */
  get file(): string {
    return this.path.slice(this.path.indexOf(":") + 1);
  }

  async execute(query: string, values: readonly SqlValue[] = []): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await this.bridge.invoke<[number, number]>(
      "plugin:sql|execute",
      { db: this.path, query, values },
    );
    return { rowsAffected, lastInsertId };
  }

  /** The rows as objects keyed by result column, in the engine's order. */
  select<T>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    return this.bridge.invoke<T[]>("plugin:sql|select", { db: this.path, query, values });
  }

  /** Closes the database named by `db`, or every database when none is given. */
  close(db?: string): Promise<boolean> {
    return this.bridge.invoke<boolean>("plugin:sql|close", db === undefined ? {} : { db });
  }
}
