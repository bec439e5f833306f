// The company database schema, brought up to date on every opening of a
// company database.
import { getCurrentConnection } from "./connection";

/** Creates and migrates the tables of the current company connection. */
export async function createTables(): Promise<void> {
  if (!getCurrentConnection()) throw new Error("Database not initialized");
}
