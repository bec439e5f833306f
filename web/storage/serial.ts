// Writes to one database, one operation at a time. The host runs the
// statements of one connection in the order they arrive, and a transaction
// covers every statement sent after its BEGIN. A write of another operation
// sent meanwhile would be committed or rolled back with it, and a second BEGIN
// would be refused, so transactions and single writes queue here per database.
import { SqlDatabase, type DatabaseConnection } from "./sql";

export interface Serial {
  /** Runs `work` after every earlier exclusive work on the same database has ended. */
  exclusive<T>(db: DatabaseConnection, work: () => Promise<T>): Promise<T>;
  /**
   * Runs `work` inside one transaction, exclusively: COMMIT when it succeeds;
   * ROLLBACK when it or the commit fails, then the first failure is passed on
   * unchanged.
   */
  inTransaction<T>(db: DatabaseConnection, work: () => Promise<T>): Promise<T>;
}

// Objects naming the same file share the host's connection, so they share a queue.
function keyOf(db: DatabaseConnection): unknown {
  return db instanceof SqlDatabase ? db.path : db;
}

export function createSerial(): Serial {
  const tails = new Map<unknown, Promise<void>>();

  function exclusive<T>(db: DatabaseConnection, work: () => Promise<T>): Promise<T> {
    const key = keyOf(db);
    const before = tails.get(key) ?? Promise.resolve();
    const run = before.then(work);
    const tail = run.then(
      () => undefined,
      () => undefined,
    );
    tails.set(key, tail);
    void tail.then(() => {
      if (tails.get(key) === tail) tails.delete(key);
    });
    return run;
  }

  function inTransaction<T>(db: DatabaseConnection, work: () => Promise<T>): Promise<T> {
    return exclusive(db, async () => {
      await db.execute("BEGIN TRANSACTION");
      try {
        const result = await work();
        await db.execute("COMMIT");
        return result;
      } catch (cause) {
        try {
          await db.execute("ROLLBACK");
        } catch (rollbackCause) {
          console.error("Rollback failed:", rollbackCause);
        }
        throw cause;
      }
    });
  }

  return { exclusive, inTransaction };
}
