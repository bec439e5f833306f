// Shared set-up for the storage tests: a fresh host (its own configuration
// folder, so every test starts without databases), fresh storage modules (so
// no connection is left over from an earlier test) and a quiet console whose
// lines the tests can still look at.
import { vi, type MockInstance } from "vitest";
import type { InvokeArgs, InvokeOptions } from "../../bridge/invoke";
import { SqlDatabase } from "../sql";
import { startHost, type Host } from "../../bridge/testing/harness";

export interface Storage {
  connection: typeof import("../connection");
  registry: typeof import("../registry");
  operations: typeof import("../operations");
  backup: typeof import("../backup");
  mock: typeof import("../mock");
}

export interface Console {
  log: MockInstance<typeof console.log>;
  warn: MockInstance<typeof console.warn>;
  error: MockInstance<typeof console.error>;
}

export function quietConsole(): Console {
  return {
    log: vi.spyOn(console, "log").mockImplementation(() => undefined),
    warn: vi.spyOn(console, "warn").mockImplementation(() => undefined),
    error: vi.spyOn(console, "error").mockImplementation(() => undefined),
  };
}

/** The storage modules as a page that was just loaded has them. */
export async function freshStorage(): Promise<Storage> {
  vi.resetModules();
  return {
    connection: await import("../connection"),
    registry: await import("../registry"),
    operations: await import("../operations"),
    backup: await import("../backup"),
    mock: await import("../mock"),
  };
}

/** A started, installed host with a configuration folder of its own. */
export async function installedHost(): Promise<Host> {
  const host = await startHost();
  host.install();
  return host;
}

/** Direct SQL on a database file, past the storage code, for looking and arranging. */
export function raw(file: string): SqlDatabase {
  return SqlDatabase.get(`sqlite:${file}`);
}

/** Every row of every company table, for comparing a database before and after. */
export async function dumpCompanyDatabase(file: string): Promise<Record<string, unknown[]>> {
  const db = raw(file);
  const dump: Record<string, unknown[]> = {};
  for (const table of ["company", "clients", "invoices", "invoice_items"]) {
    dump[table] = await db.select(`SELECT * FROM ${table} ORDER BY id`);
  }
  return dump;
}

/**
 * Makes the bridge refuse the SQL statements `refuse` picks, with a message of
 * the host's form, and pass every other command to the real host: for
 * failures that real data cannot provoke at that point.
 */
export function refuseStatements(host: Host, refuse: (query: string) => boolean): void {
  const real = host.bridge;
  window.__QUILLORA__ = {
    invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown> {
      const query = (args as { query?: unknown } | undefined)?.query;
      if (cmd === "plugin:sql|execute" && typeof query === "string" && refuse(query)) {
        return Promise.reject("error returned from database: (code: 1) refused for the test");
      }
      return real.invoke(cmd, args, options);
    },
  };
}

/** The SQL statements sent through the host so far, with the database each went to. */
export function sentStatements(
  host: Host,
): { db: string; kind: "select" | "execute"; query: string }[] {
  return host.calls
    .filter((c) => c.cmd === "plugin:sql|execute" || c.cmd === "plugin:sql|select")
    .map((c) => {
      const args = c.args as { db: string; query: string };
      return {
        db: args.db,
        kind: c.cmd === "plugin:sql|select" ? "select" : "execute",
        query: args.query,
      };
    });
}
