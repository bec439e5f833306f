// Shared set-up for the storage tests: one host per test file, emptied before
// every test (no database open, no file left), a fresh storage object per
// test, and a quiet console whose lines the tests can still look at.
import { existsSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeAll, beforeEach, vi, type MockInstance } from "vitest";
import type { Host } from "../../bridge/testing/harness";
import { hostFixture, type HostFixture } from "../../bridge/testing/hostFixture";
import { SqlDatabase, type StorageBridge } from "../sql";
import { createStorage, type AppStorage } from "../storage";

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

/** The bridge of a browser without the desktop host: every start uses the in-memory databases. */
export const browserBridge: StorageBridge = {
  isDesktopShell: () => false,
  invoke: (cmd) => Promise.reject(`no host in a browser: ${cmd}`),
};

/**
 * A storage object as a page that was just loaded has it. Its in-memory
 * databases throw on a statement they do not recognise.
 */
export function newStorage(bridge: StorageBridge): AppStorage {
  return createStorage(bridge, { strictMock: true });
}

export function bridgeOf(host: Host): StorageBridge {
  return {
    isDesktopShell: () => true,
    invoke: <T>(cmd: string, args: Record<string, unknown>) =>
      host.bridge.invoke(cmd, args) as Promise<T>,
  };
}

/**
 * A bridge that refuses the SQL statements `refuse` picks, with a message of
 * the host's form, and passes every other command on: for failures that real
 * data cannot provoke at that point.
 */
export function refusing(bridge: StorageBridge, refuse: (query: string) => boolean): StorageBridge {
  return {
    isDesktopShell: bridge.isDesktopShell,
    invoke: <T>(cmd: string, args: Record<string, unknown>) => {
      const query = args.query;
      if (cmd === "plugin:sql|execute" && typeof query === "string" && refuse(query)) {
        return Promise.reject("error returned from database: (code: 1) refused for the test");
      }
      return bridge.invoke<T>(cmd, args);
    },
  };
}

export interface TestHost extends HostFixture {
  bridge: StorageBridge;
  /** Direct SQL on a database file, past the storage code, for looking and arranging. */
  raw(file: string): SqlDatabase;
}

/**
 * Starts one host for the test file, its home in memory, and empties it before
 * each test: every database closed and every file deleted, the call log
 * cleared. The answer is filled in once the host runs.
 */
export function hostPerFile(options: { install?: boolean } = {}): TestHost {
  const test = hostFixture({ ...options, homeInMemory: true }) as TestHost;
  beforeAll(() => {
    test.bridge = bridgeOf(test.host);
    test.raw = (file) => SqlDatabase.get(test.bridge, `sqlite:${file}`);
  });
  beforeEach(async () => {
    await test.host.bridge.invoke("plugin:sql|close", {});
    const folder = test.host.configFolder;
    if (existsSync(folder)) {
      for (const name of readdirSync(folder)) rmSync(join(folder, name), { recursive: true });
    }
    test.host.calls.length = 0;
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });
  return test;
}

/** Every row of every company table, for comparing a database before and after. */
export async function dumpCompanyDatabase(
  raw: (file: string) => SqlDatabase,
  file: string,
): Promise<Record<string, unknown[]>> {
  const db = raw(file);
  const dump: Record<string, unknown[]> = {};
  for (const table of ["company", "clients", "invoices", "invoice_items"]) {
    dump[table] = await db.select(`SELECT * FROM ${table} ORDER BY id`);
  }
  return dump;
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
