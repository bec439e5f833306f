// The company connection manager against the real SQL plugin (bridge harness),
// with the active company and the schema step replaced by recording fakes.
import { beforeEach, describe, expect, test, vi, type MockInstance } from "vitest";
import { createConnection, type CompanyConnection } from "./connection";
import { createMockDatabases } from "./mock";
import type { DatabaseConnection, SqlDatabase, StorageBridge } from "./sql";
import { browserBridge, hostPerFile } from "./testing/fixtures";

const fakes = vi.hoisted(() => ({
  // The file of the connection at each createTables call.
  schemaRuns: [] as string[],
  failSchemaFor: new Set<string>(),
}));

vi.mock("./schema", () => ({
  createTables: async (db: DatabaseConnection): Promise<void> => {
    const file = (db as Partial<SqlDatabase>).file ?? "mock";
    fakes.schemaRuns.push(file);
    if (fakes.failSchemaFor.has(file)) throw new Error("Failed to create tables: boom");
    // Real work on the real file, so the connection can be used.
    await db.execute("CREATE TABLE IF NOT EXISTS company (id INTEGER PRIMARY KEY)");
  },
}));

const t = hostPerFile();
let activeFile: string | null;
let manager: CompanyConnection;
let log: MockInstance<typeof console.log>;

const loads = () =>
  t.host.calls.filter((c) => c.cmd === "plugin:sql|load").map((c) => (c.args as { db: string }).db);
const pathOf = (db: unknown) => (db as SqlDatabase).path;

/** A manager as a page that was just loaded has it: no connection yet. */
const newManager = (bridge: StorageBridge) =>
  createConnection(bridge, createMockDatabases({ strict: true }), async () => activeFile);

beforeEach(() => {
  activeFile = "company_1.db";
  fakes.schemaRuns.length = 0;
  fakes.failSchemaFor.clear();
  log = vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  manager = newManager(t.bridge);
});

describe("opening and reusing", () => {
  test("the first use opens the active company's file; the current file sends nothing", async () => {
    const db = await manager.getDatabase();
    expect(pathOf(db)).toBe("sqlite:company_1.db");
    expect(manager.getCurrentDbFile()).toBe("company_1.db");
    expect(fakes.schemaRuns).toEqual(["company_1.db"]);
    expect(log).toHaveBeenCalledWith("[DB] No database instance, initializing...");
    expect(log).toHaveBeenCalledWith("Database loaded successfully:", "company_1.db");

    const sent = t.host.calls.length;
    expect(await manager.initDatabase("company_1.db")).toBe(db);
    expect(await manager.getDatabase()).toBe(db);
    expect(t.host.calls.length).toBe(sent);
    expect(fakes.schemaRuns).toEqual(["company_1.db"]);
    expect(log).toHaveBeenCalledWith("Database already loaded:", "company_1.db");
    expect(log).toHaveBeenCalledWith("[DB] Returning existing database instance:", "company_1.db");
  });

  test("a switch loads again even the current file, and moves to another", async () => {
    await manager.initDatabase();
    await manager.switchDatabase("company_1.db");
    expect(loads()).toEqual(["sqlite:company_1.db", "sqlite:company_1.db"]);
    expect(fakes.schemaRuns).toEqual(["company_1.db", "company_1.db"]);

    const other = await manager.initDatabase("company_2.db");
    expect(pathOf(other)).toBe("sqlite:company_2.db");
    expect(manager.getCurrentDbFile()).toBe("company_2.db");
    expect(log).toHaveBeenCalledWith("Switching from", "company_1.db", "to", "company_2.db");
  });

  test("outside the desktop shell the in-memory database is used and nothing is sent", async () => {
    manager = newManager(browserBridge);
    const db = await manager.initDatabase("company_1.db");
    expect(manager.getCurrentDbFile()).toBe("mock");
    expect(await manager.getDatabase()).toBe(db);
    expect(t.host.calls).toEqual([]);
    expect(fakes.schemaRuns).toEqual(["mock"]);
    expect(console.warn).toHaveBeenCalledWith("⚠️  Running in browser mode - using mock database");
    expect(log).toHaveBeenCalledWith("Mock database initialized");
  });
});

describe("starts in flight", () => {
  test("requests for the same file, or for none, share the start", async () => {
    const [a, b, c] = await Promise.all([
      manager.initDatabase("company_1.db"),
      manager.initDatabase("company_1.db"),
      manager.getDatabase(),
    ]);
    expect(b).toBe(a);
    expect(c).toBe(a);
    expect(loads()).toEqual(["sqlite:company_1.db"]);
  });

  test("a request for another file waits for the start and then opens its own file", async () => {
    const first = manager.initDatabase("company_1.db");
    const second = manager.initDatabase("company_2.db");
    const switched = manager.switchDatabase("company_3.db");
    expect(pathOf(await first)).toBe("sqlite:company_1.db");
    expect(pathOf(await second)).toBe("sqlite:company_2.db");
    expect(pathOf(await switched)).toBe("sqlite:company_3.db");
    expect(manager.getCurrentDbFile()).toBe("company_3.db");
    expect(fakes.schemaRuns).toEqual(["company_1.db", "company_2.db", "company_3.db"]);
  });

  test("a start that fails does not stop the waiting request for another file", async () => {
    fakes.failSchemaFor.add("company_1.db");
    const first = manager.initDatabase("company_1.db");
    const second = manager.switchDatabase("company_2.db");
    await expect(first).rejects.toThrow(
      "Database initialization failed: Failed to create tables: boom",
    );
    expect(pathOf(await second)).toBe("sqlite:company_2.db");
    expect(manager.getCurrentDbFile()).toBe("company_2.db");
  });
});

describe("failures", () => {
  test("without an active company the start fails and leaves no connection", async () => {
    activeFile = null;
    await expect(manager.getDatabase()).rejects.toThrow(
      new Error("Database initialization failed: No active company found"),
    );
    expect(manager.getCurrentDbFile()).toBeNull();
    expect(console.error).toHaveBeenCalledWith(
      "Failed to initialize database:",
      new Error("No active company found"),
    );
    // The next use starts afresh.
    activeFile = "company_1.db";
    expect(pathOf(await manager.getDatabase())).toBe("sqlite:company_1.db");
  });

  test("a failed switch keeps the company the screen still shows", async () => {
    const shown = await manager.initDatabase("company_1.db");

    fakes.failSchemaFor.add("company_2.db");
    await expect(manager.switchDatabase("company_2.db")).rejects.toThrow(
      "Database initialization failed: Failed to create tables: boom",
    );
    expect(manager.getCurrentDbFile()).toBe("company_1.db");

    // The host's refusal is a plain string; its text becomes the cause.
    await expect(manager.switchDatabase("../escape.db")).rejects.toThrow(
      /^Database initialization failed: invalid connection string "sqlite:\.\.\/escape\.db": /,
    );
    expect(manager.getCurrentDbFile()).toBe("company_1.db");

    const sent = t.host.calls.length;
    expect(await manager.getDatabase()).toBe(shown);
    expect(t.host.calls.length).toBe(sent);
  });
});
