// SqlDatabase through the page's bridge (invokeCommand) against the real SQL
// plugin (bridge harness).
import { beforeAll, describe, expect, test } from "vitest";
import { invokeCommand, isDesktopShell } from "../bridge/invoke";
import { SqlDatabase, pageBridge } from "./sql";
import { hostFixture } from "../bridge/testing/hostFixture";

const t = hostFixture({ install: true });

describe("values and rows as the page sees them", () => {
  let db: SqlDatabase;

  beforeAll(async () => {
    db = await SqlDatabase.load(pageBridge, "sqlite:values.db");
    await db.execute("CREATE TABLE v (id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, d DATE)");
  });

  test.each([
    { name: "whole number into INTEGER", column: "i", value: 3, want: 3 },
    { name: "fraction into INTEGER", column: "i", value: 2.5, want: 2.5 },
    { name: "whole number into REAL", column: "r", value: 3, want: 3 },
    { name: "number into TEXT is bound as REAL", column: "t", value: 5, want: "5.0" },
    { name: "boolean is stored as text", column: "i", value: true, want: "true" },
    { name: "null", column: "r", value: null, want: null },
    { name: "date text", column: "d", value: "2024-02-29", want: "2024-02-29" },
    { name: "object as its JSON", column: "t", value: { a: [1, "x"] }, want: '{"a":[1,"x"]}' },
  ])("$name", async ({ column, value, want }) => {
    const { lastInsertId } = await db.execute(`INSERT INTO v (${column}) VALUES (?)`, [value]);
    const rows = await db.select<{ value: unknown }>(
      `SELECT ${column} AS value FROM v WHERE id = ?`,
      [lastInsertId],
    );
    expect(rows).toEqual([{ value: want }]);
  });

  test("an undefined list element is sent as null", async () => {
    const { lastInsertId } = await db.execute("INSERT INTO v (t) VALUES (?)", [undefined]);
    expect(await db.select("SELECT t FROM v WHERE id = ?", [lastInsertId])).toEqual([{ t: null }]);
  });

  test("row keys follow the result columns, and omitted values are an empty list", async () => {
    const rows = await db.select<Record<string, unknown>>(
      "SELECT 'z' AS zeta, 1 AS alpha, 2.5 AS mid",
    );
    expect(Object.keys(rows[0])).toEqual(["zeta", "alpha", "mid"]);
    expect(t.host.calls.at(-1)).toEqual({
      cmd: "plugin:sql|select",
      args: {
        db: "sqlite:values.db",
        query: "SELECT 'z' AS zeta, 1 AS alpha, 2.5 AS mid",
        values: [],
      },
    });
  });

  test("execute answers rows affected and the last insert id", async () => {
    await db.execute("CREATE TABLE n (id INTEGER PRIMARY KEY AUTOINCREMENT, x INTEGER)");
    expect(await db.execute("INSERT INTO n (x) VALUES (?), (?), (?)", [1, 2, 3])).toEqual({
      rowsAffected: 3,
      lastInsertId: 3,
    });
    expect(await db.execute("DELETE FROM n WHERE x >= ?", [2])).toEqual({
      rowsAffected: 2,
      lastInsertId: 3,
    });
  });
});

describe("failures reach the page as the host's plain strings", () => {
  test("a constraint failure carries the extended code and changes nothing", async () => {
    const db = await SqlDatabase.load(pageBridge, "sqlite:errors.db");
    await db.execute("CREATE TABLE c (id INTEGER PRIMARY KEY, code TEXT UNIQUE NOT NULL)");
    await db.execute("INSERT INTO c (code) VALUES (?)", ["A"]);
    const failure = await db
      .execute("INSERT INTO c (code) VALUES (?)", ["A"])
      .catch((e: unknown) => e);
    expect(failure).toBe(
      "error returned from database: (code: 2067) UNIQUE constraint failed: c.code",
    );
    await expect(db.execute("INSERT INTO c (code) VALUES (?)", [null])).rejects.toBe(
      "error returned from database: (code: 1299) NOT NULL constraint failed: c.code",
    );
    expect(await db.select("SELECT code FROM c")).toEqual([{ code: "A" }]);
  });

  test("a string that was never loaded, and one that is refused", async () => {
    await expect(SqlDatabase.get(pageBridge, "sqlite:never.db").select("SELECT 1")).rejects.toBe(
      "database sqlite:never.db not loaded",
    );
    const refused = await SqlDatabase.load(pageBridge, "sqlite:../outside.db").catch(
      (e: unknown) => e,
    );
    expect(typeof refused).toBe("string");
    expect(refused).toMatch(/^invalid connection string "sqlite:\.\.\/outside\.db": /);
  });

  test("invokeCommand without the desktop bridge rejects with a string", async () => {
    const installed = window.__QUILLORA__;
    delete window.__QUILLORA__;
    try {
      expect(isDesktopShell()).toBe(false);
      await expect(invokeCommand("greet", { name: "x" })).rejects.toMatch(
        /bridge is not available/,
      );
    } finally {
      window.__QUILLORA__ = installed;
    }
    expect(isDesktopShell()).toBe(true);
    await expect(
      invokeCommand("plugin:path|resolve_directory", { directory: 12 }),
    ).resolves.toMatch(/com\.tessmor\.quillora/);
  });
});

test("statements on one database run in the order they were sent", async () => {
  const db = await SqlDatabase.load(pageBridge, "sqlite:order.db");
  await db.execute("CREATE TABLE s (n INTEGER)");
  // Sent together without awaiting: a transaction must cover exactly the
  // statements sent after BEGIN and before ROLLBACK or COMMIT.
  const sent: Promise<unknown>[] = [db.execute("BEGIN TRANSACTION")];
  for (let i = 0; i < 20; i++) sent.push(db.execute("INSERT INTO s (n) VALUES (?)", [i]));
  sent.push(db.execute("ROLLBACK"), db.execute("BEGIN TRANSACTION"));
  for (let i = 0; i < 30; i++) sent.push(db.execute("INSERT INTO s (n) VALUES (?)", [i]));
  sent.push(db.execute("COMMIT"));
  const rows = db.select<{ n: number }>("SELECT n FROM s ORDER BY rowid");
  await Promise.all(sent);
  expect((await rows).map((r) => r.n)).toEqual(Array.from({ length: 30 }, (_, i) => i));
});
