// The SQL plugin in the real window: what one page leaves open does not carry
// over to the page that replaces it.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startSession, type Session } from "./lib/session";

describe("the SQL plugin across pages", () => {
  let s: Session;
  beforeAll(async () => {
    s = await startSession();
  });
  afterAll(async () => {
    await s?.stop();
  });

  const db = "sqlite:e2e_reload.db";
  async function sql(cmd: "execute" | "select", query: string, values: unknown[] = []) {
    const r = await s.invoke(`plugin:sql|${cmd}`, { db, query, values });
    expect(r.err, `${query}: ${String(r.err)}`).toBeUndefined();
    return r.ok;
  }

  test("a reload in the middle of a transaction rolls it back", async () => {
    expect((await s.invoke("plugin:sql|load", { db })).ok).toBe(db);
    await sql("execute", "CREATE TABLE s (n INTEGER)");
    await sql("execute", "BEGIN TRANSACTION");
    await sql("execute", "INSERT INTO s VALUES (1)");

    await s.reload();
    expect((await s.invoke("plugin:sql|load", { db })).ok).toBe(db);
    for (const n of [2, 3]) await sql("execute", "INSERT INTO s VALUES (?)", [n]);
    await sql("execute", "BEGIN TRANSACTION");
    await sql("execute", "INSERT INTO s VALUES (4)");
    await sql("execute", "COMMIT");
    expect(await sql("select", "SELECT n FROM s ORDER BY n")).toEqual([
      { n: 2 },
      { n: 3 },
      { n: 4 },
    ]);
  });
});
