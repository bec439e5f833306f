// The company registry and the company operations on real SQLite files.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, test } from "vitest";
import { SqlDatabase } from "./sql";
import type { AppStorage } from "./storage";
import { REGISTRY_VERSION } from "./registry";
import {
  hostPerFile,
  newStorage,
  quietConsole,
  refusing,
  sentStatements,
  type Console,
} from "./testing/fixtures";

const REGISTRY = "companies_registry.db";
const TIME = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/;

const t = hostPerFile();
let s: AppStorage;
let out: Console;

beforeEach(() => {
  out = quietConsole();
  s = newStorage(t.bridge);
});

const activeId = async () =>
  (await t.raw(REGISTRY).select<{ company_id: number }>("SELECT company_id FROM active_company"))[0]
    ?.company_id;

/** The page after start-up: registry open, the active company's database current. */
async function started() {
  await s.initRegistry();
  await s.initDatabase();
}

describe("seeding and the active company", () => {
  test("a new registry holds My Company with company_1.db, active; a second start sends nothing", async () => {
    const db = await s.initRegistry();
    const rows = await t
      .raw(REGISTRY)
      .select<Record<string, unknown>>("SELECT * FROM companies_registry");
    expect(rows).toEqual([
      {
        id: 1,
        name: "My Company",
        db_file: "company_1.db",
        created_at: expect.stringMatching(TIME),
        last_accessed: expect.stringMatching(TIME),
      },
    ]);
    expect(await t.raw(REGISTRY).select("SELECT * FROM active_company")).toEqual([
      { id: 1, company_id: 1 },
    ]);
    expect(await s.getActiveCompany()).toEqual(rows[0]);

    const sent = t.host.calls.length;
    expect(await s.initRegistry()).toBe(db);
    expect(t.host.calls.length).toBe(sent);

    // A page loaded later finds the row and seeds nothing; the registry's layout
    // number tells it the tables are there, so it creates none.
    expect(await t.raw(REGISTRY).select("PRAGMA user_version")).toEqual([
      { user_version: REGISTRY_VERSION },
    ]);
    t.host.calls.length = 0;
    s = newStorage(t.bridge);
    await s.initRegistry();
    expect(sentStatements(t.host).map((c) => c.query)).toEqual([
      "PRAGMA user_version",
      "SELECT COUNT(*) as count FROM companies_registry",
    ]);
    expect(await t.raw(REGISTRY).select("SELECT COUNT(*) AS n FROM companies_registry")).toEqual([
      { n: 1 },
    ]);
  });

  test("a registry written before it kept its layout number keeps its companies and is marked", async () => {
    await started();
    await s.createNewCompany("Second");
    await t.raw(REGISTRY).execute("PRAGMA user_version = 0");
    const before = await t.raw(REGISTRY).select("SELECT * FROM companies_registry ORDER BY id");

    s = newStorage(t.bridge);
    await s.initRegistry();
    expect(await t.raw(REGISTRY).select("SELECT * FROM companies_registry ORDER BY id")).toEqual(
      before,
    );
    expect(await t.raw(REGISTRY).select("PRAGMA user_version")).toEqual([
      { user_version: REGISTRY_VERSION },
    ]);
  });

  test("every read of the active company renews last_accessed and answers the previous time", async () => {
    await s.initRegistry();
    await t
      .raw(REGISTRY)
      .execute("UPDATE companies_registry SET last_accessed = '2000-01-01 00:00:00'");
    const first = await s.getActiveCompany();
    expect(first?.last_accessed).toBe("2000-01-01 00:00:00");
    const [{ last_accessed: written }] = await t
      .raw(REGISTRY)
      .select<{ last_accessed: string }>(
        "SELECT last_accessed FROM companies_registry WHERE id = 1",
      );
    expect(written).toMatch(TIME);
    expect(written).not.toBe("2000-01-01 00:00:00");
    expect((await s.getActiveCompany())?.last_accessed).toBe(written);
  });

  test("companies are listed by name byte-wise", async () => {
    await started();
    await t.raw(REGISTRY).execute("UPDATE companies_registry SET name = 'Čaj'");
    for (const name of ["alpha", "Beta"]) await s.createNewCompany(name);
    expect((await s.getAllCompanies()).map((c) => c.name)).toEqual(["Beta", "alpha", "Čaj"]);
  });
});

describe("creating, switching and deleting", () => {
  test("a new company gets a prepared file with its name; the page and the active company stay", async () => {
    await started();
    const entry = await s.createNewCompany("Firma B");
    expect(entry).toMatchObject({
      id: 2,
      name: "Firma B",
      db_file: "company_2.db",
      created_at: expect.stringMatching(TIME),
    });
    expect(
      await t.raw("company_2.db").select("SELECT id, name, invoice_prefix FROM company"),
    ).toEqual([{ id: 1, name: "Firma B", invoice_prefix: "INV" }]);
    expect(s.getCurrentDbFile()).toBe("company_1.db");
    expect(await activeId()).toBe(1);

    await s.switchCompany(entry.id);
    expect(await activeId()).toBe(2);
    expect(s.getCurrentDbFile()).toBe("company_2.db");
    expect((await s.getCompany())?.name).toBe("Firma B");
    expect(out.log).toHaveBeenCalledWith("Switched to company:", entry);
  });

  test("a new company never reuses a file: not a deleted company's, nor one that holds data", async () => {
    await started();
    const b = await s.createNewCompany("B");
    await s.switchCompany(b.id);
    await s.createClient({ name: "Client of B" });
    await s.switchCompany(1);
    await s.deleteCompany(b.id);
    // The deleted company's file stays on disk with its data.
    expect(await t.raw("company_2.db").select("SELECT name FROM clients")).toEqual([
      { name: "Client of B" },
    ]);

    // A file the registry does not know, holding a table, and one that is no database.
    const stray = await SqlDatabase.load(t.bridge, "sqlite:company_3.db");
    await stray.execute("CREATE TABLE notes (t TEXT)");
    writeFileSync(
      join(t.host.configFolder, "company_4.db"),
      "not a database at all, just text".repeat(100),
    );

    const c = await s.createNewCompany("C");
    expect(c.db_file).toBe("company_5.db");
    await s.switchCompany(c.id);
    expect(await s.getClients()).toEqual([]);
    expect((await s.getCompany())?.name).toBe("C");

    // The counter survives a page reload.
    await s.switchCompany(1);
    await s.deleteCompany(c.id);
    s = newStorage(t.bridge);
    await started();
    expect((await s.createNewCompany("D")).db_file).toBe("company_6.db");
  });

  test.each([
    {
      name: "switch to an id without a row",
      act: (st: AppStorage) => st.switchCompany(99),
      message: "Failed to switch company: Company not found",
    },
    {
      name: "delete the active company",
      act: (st: AppStorage) => st.deleteCompany(1),
      message:
        "Failed to delete company: Cannot delete the currently active company. Please switch to another company first.",
    },
  ])("$name is refused and changes nothing", async ({ act, message }) => {
    await started();
    const before = await t.raw(REGISTRY).select("SELECT id, name, db_file FROM companies_registry");
    await expect(act(s)).rejects.toThrow(new Error(message));
    expect(
      await t.raw(REGISTRY).select("SELECT id, name, db_file FROM companies_registry"),
    ).toEqual(before);
    expect(await activeId()).toBe(1);
    expect(s.getCurrentDbFile()).toBe("company_1.db");
  });

  test("a switch to a file that cannot be opened keeps the previous company active and connected", async () => {
    await started();
    await t
      .raw(REGISTRY)
      .execute("INSERT INTO companies_registry (name, db_file) VALUES ('Broken', 'company_9.db')");
    writeFileSync(join(t.host.configFolder, "company_9.db"), "garbage ".repeat(1000));
    const broken = (await s.getAllCompanies()).find((c) => c.name === "Broken");

    const failure = (await s.switchCompany(broken!.id).catch((e: unknown) => e)) as Error;
    expect(failure.message).toMatch(
      /^Failed to switch company: Database initialization failed: error returned from database: /,
    );
    expect(await activeId()).toBe(1);
    expect(s.getCurrentDbFile()).toBe("company_1.db");
    expect((await s.getCompany())?.name).toBe("My Company");
  });

  test("a create that fails after registering leaves no entry and the page where it was", async () => {
    let refuse = true;
    s = newStorage(refusing(t.bridge, (q) => refuse && q.startsWith("UPDATE company SET name")));
    await started();
    await expect(s.createNewCompany("Never")).rejects.toThrow(
      new Error("Failed to create new company: Unknown error"),
    );
    expect((await s.getAllCompanies()).map((c) => c.name)).toEqual(["My Company"]);
    expect(await activeId()).toBe(1);
    expect(s.getCurrentDbFile()).toBe("company_1.db");
    // Its number is not given again.
    refuse = false;
    expect((await s.createNewCompany("Next")).db_file).toBe("company_3.db");
  });

  test("a create refused at the registry insert uses up neither its number nor its file", async () => {
    let refuse = false;
    s = newStorage(
      refusing(t.bridge, (q) => refuse && q.startsWith("INSERT INTO companies_registry")),
    );
    await started();
    refuse = true;
    await expect(s.createNewCompany("Never")).rejects.toThrow(
      new Error("Failed to create new company: Unknown error"),
    );
    refuse = false;
    expect((await s.createNewCompany("Next")).db_file).toBe("company_2.db");
  });

  test("a switch renews the access time of the company it makes active only", async () => {
    await started();
    const b = await s.createNewCompany("B");
    const old = "2000-01-01 00:00:00";
    await t.raw(REGISTRY).execute("UPDATE companies_registry SET last_accessed = ?", [old]);
    await s.switchCompany(b.id);
    const times = await t
      .raw(REGISTRY)
      .select<{ id: number; last_accessed: string }>(
        "SELECT id, last_accessed FROM companies_registry ORDER BY id",
      );
    expect(times[0]).toEqual({ id: 1, last_accessed: old });
    expect(times[1].last_accessed).not.toBe(old);
  });

  test("deleting another company removes its row only", async () => {
    await started();
    const b = await s.createNewCompany("B");
    await s.deleteCompany(b.id);
    await s.deleteCompany(b.id); // no row: nothing happens
    expect((await s.getAllCompanies()).map((c) => c.id)).toEqual([1]);
    expect(out.log).toHaveBeenCalledWith("Company deleted from registry:", b.id);
  });
});

describe("renaming through the company profile", () => {
  test.each([
    {
      name: "a non-empty name renames the active entry",
      fields: { name: "Nová s.r.o." },
      entry: "Nová s.r.o.",
    },
    { name: "an empty name renames nothing", fields: { name: "" }, entry: "My Company" },
    { name: "no name renames nothing", fields: { city: "Brno" }, entry: "My Company" },
  ])("$name", async ({ fields, entry }) => {
    await started();
    await s.updateCompany(fields);
    expect((await s.getActiveCompany())?.name).toBe(entry);
  });
});

describe("a change made for a company the page has left", () => {
  test("goes into that company's file and renames its entry, not the current one's", async () => {
    await started();
    const other = await s.createNewCompany("Druhá");
    await s.switchCompany(other.id);
    await s.updateCompany({ name: "Prvá s.r.o.", city: "Brno" }, "company_1.db");

    const cities = async (file: string) =>
      (await t.raw(file).select<{ city: string | null }>("SELECT city FROM company"))[0]?.city;
    expect([await cities("company_1.db"), await cities(other.db_file)]).toEqual(["Brno", ""]);
    const names = (await s.getAllCompanies()).map((e) => [e.db_file, e.name]);
    expect(names).toEqual([
      [other.db_file, "Druhá"],
      ["company_1.db", "Prvá s.r.o."],
    ]);
    expect(s.getCurrentDbFile()).toBe(other.db_file);
  });
});
