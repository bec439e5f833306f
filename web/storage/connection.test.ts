// The company connection manager against the real SQL plugin (bridge harness),
// with the registry and the schema step replaced by recording fakes.
import {
  afterAll,
  afterEach,
  beforeAll,
  beforeEach,
  describe,
  expect,
  test,
  vi,
  type MockInstance,
} from "vitest";
import type { CompanyRegistryEntry } from "./registry";
import type { SqlDatabase } from "./sql";
import { startHost, type Host } from "../bridge/testing/harness";

const fakes = vi.hoisted(() => ({
  activeFile: "company_1.db" as string | null,
  // The current file at each createTables call.
  schemaRuns: [] as (string | null)[],
  failSchemaFor: new Set<string>(),
}));

vi.mock("./registry", () => ({
  getActiveRegistryEntry: async (): Promise<CompanyRegistryEntry | null> =>
    fakes.activeFile === null
      ? null
      : { id: 1, name: "Firm", db_file: fakes.activeFile, created_at: "", last_accessed: null },
}));

vi.mock("./schema", () => ({
  createTables: async (): Promise<void> => {
    const { getCurrentConnection, getCurrentDbFile } = await import("./connection");
    const file = getCurrentDbFile();
    fakes.schemaRuns.push(file);
    if (fakes.failSchemaFor.has(file ?? "")) throw new Error("Failed to create tables: boom");
    // Real work on the real file, so a connection that is current can be used.
    await getCurrentConnection()?.execute(
      "CREATE TABLE IF NOT EXISTS company (id INTEGER PRIMARY KEY)",
    );
  },
}));

type Manager = typeof import("./connection");

let host: Host;
let manager: Manager;
let log: MockInstance<typeof console.log>;

const loads = () =>
  host.calls.filter((c) => c.cmd === "plugin:sql|load").map((c) => (c.args as { db: string }).db);
const pathOf = (db: unknown) => (db as SqlDatabase).path;

beforeAll(async () => {
  host = await startHost();
});

afterAll(async () => {
  await host.stop();
});

beforeEach(async () => {
  host.install();
  host.calls.length = 0;
  fakes.activeFile = "company_1.db";
  fakes.schemaRuns.length = 0;
  fakes.failSchemaFor.clear();
  log = vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  // Each test starts from a page that has no connection yet.
  vi.resetModules();
  manager = await import("./connection");
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("opening and reusing", () => {
  test("the first use opens the active company's file; the current file sends nothing", async () => {
    const db = await manager.getDatabase();
    expect(pathOf(db)).toBe("sqlite:company_1.db");
    expect(manager.getCurrentDbFile()).toBe("company_1.db");
    expect(fakes.schemaRuns).toEqual(["company_1.db"]);
    expect(log).toHaveBeenCalledWith("[DB] No database instance, initializing...");
    expect(log).toHaveBeenCalledWith("Database loaded successfully:", "company_1.db");

    const sent = host.calls.length;
    expect(await manager.initDatabase("company_1.db")).toBe(db);
    expect(await manager.getDatabase()).toBe(db);
    expect(host.calls.length).toBe(sent);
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
    delete window.__QUILLORA__;
    const db = await manager.initDatabase("company_1.db");
    expect(manager.getCurrentDbFile()).toBe("mock");
    expect(await manager.getDatabase()).toBe(db);
    expect(host.calls).toEqual([]);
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
    fakes.activeFile = null;
    await expect(manager.getDatabase()).rejects.toThrow(
      new Error("Database initialization failed: No active company found"),
    );
    expect(manager.getCurrentDbFile()).toBeNull();
    expect(console.error).toHaveBeenCalledWith(
      "Failed to initialize database:",
      new Error("No active company found"),
    );
    // The next use starts afresh.
    fakes.activeFile = "company_1.db";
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

    const sent = host.calls.length;
    expect(await manager.getDatabase()).toBe(shown);
    expect(host.calls.length).toBe(sent);
  });
});
