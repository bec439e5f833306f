// The SQL access object: every statement the storage code sends goes through
// a SqlDatabase, which names a database the host keeps open.
import { invokeCommand } from "../bridge/invoke";

export { isDesktopShell } from "../bridge/invoke";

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

export class SqlDatabase implements DatabaseConnection {
  /** The connection string the host answered to load, e.g. "sqlite:company_1.db". */
  readonly path: string;

  constructor(path: string) {
    this.path = path;
  }

  /** Opens (creating when missing) the database named by the connection string. */
  static async load(db: string): Promise<SqlDatabase> {
    const path = await invokeCommand<string>("plugin:sql|load", { db });
    return new SqlDatabase(path);
  }

  /** An object for a connection string, without loading it. */
  static get(db: string): SqlDatabase {
    return new SqlDatabase(db);
  }

  async execute(query: string, values: readonly SqlValue[] = []): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await invokeCommand<[number, number]>(
      "plugin:sql|execute",
      { db: this.path, query, values },
    );
    return { rowsAffected, lastInsertId };
  }

  /** The rows as objects keyed by result column, in the engine's order. */
  select<T>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    return invokeCommand<T[]>("plugin:sql|select", { db: this.path, query, values });
  }

  /** Closes the database named by `db`, or every database when none is given. */
  close(db?: string): Promise<boolean> {
    return invokeCommand<boolean>("plugin:sql|close", db === undefined ? {} : { db });
  }
}
