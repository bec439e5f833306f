// The company schema on real SQLite files: a new file, a second opening, and a
// file of an earlier layout.
import { beforeEach, describe, expect, test } from "vitest";
import { SqlDatabase } from "./sql";
import type { AppStorage } from "./storage";
import { COMPANY_TABLES, REGISTRY_TABLES, columnsOf as describedColumns } from "./tables";
import { SCHEMA_VERSION } from "./schema";
import {
  dumpCompanyDatabase,
  hostPerFile,
  newStorage,
  quietConsole,
  sentStatements,
  type Console,
} from "./testing/fixtures";

const t = hostPerFile();
let s: AppStorage;
let out: Console;

beforeEach(() => {
  out = quietConsole();
  s = newStorage(t.bridge);
});

const columnNames = async (file: string, table: string) =>
  (await t.raw(file).select<{ name: string }>(`PRAGMA table_info(${table})`)).map((c) => c.name);

const columnsOf = async (file: string, table: string) =>
  (
    await t
      .raw(file)
      .select<{ name: string; type: string; dflt_value: string | null }>(
        `PRAGMA table_info(${table})`,
      )
  ).map((c) => `${c.name} ${c.type}${c.dflt_value === null ? "" : ` = ${c.dflt_value}`}`);

const logged = () => out.log.mock.calls.map((args) => args.join(" "));

const layoutNumber = async (file: string) =>
  (await t.raw(file).select<{ user_version: number }>("PRAGMA user_version"))[0]?.user_version;

/** The statements sent to `file` since the host's call log was last cleared. */
const sentTo = (file: string) =>
  sentStatements(t.host)
    .filter((s) => s.db === `sqlite:${file}`)
    .map((s) => s.query);

describe("a new file", () => {
  test("gets the four tables in column order, the indexes and one default company row", async () => {
    await s.initDatabase("company_1.db");

    expect(await columnsOf("company_1.db", "company")).toEqual([
      "id INTEGER",
      "name TEXT",
      ...[
        "address",
        "city",
        "postal_code",
        "country",
        "ico",
        "dic",
        "ic_dph",
        "bank_account",
        "iban",
        "swift",
      ].map((c) => `${c} TEXT`),
      "logo_path TEXT",
      "invoice_prefix TEXT = 'INV'",
      "next_invoice_number INTEGER = 1",
      "locale TEXT = 'sk'",
      "is_vat_payer INTEGER = 1",
      'pdf_layout TEXT = "classic"',
      "interface_language TEXT",
      "export_directory TEXT",
      "template_path TEXT",
      "qr_code_type TEXT",
    ]);
    expect(await columnsOf("company_1.db", "clients")).toEqual([
      "id INTEGER",
      "name TEXT",
      ...[
        "address",
        "city",
        "postal_code",
        "country",
        "ico",
        "dic",
        "ic_dph",
        "email",
        "phone",
      ].map((c) => `${c} TEXT`),
      "created_at DATETIME = CURRENT_TIMESTAMP",
    ]);
    expect(await columnsOf("company_1.db", "invoices")).toEqual([
      "id INTEGER",
      "invoice_number TEXT",
      "client_id INTEGER",
      "issue_date DATE",
      "due_date DATE",
      "delivery_date DATE",
      "payment_date DATE",
      "payment_method TEXT",
      "currency TEXT = 'EUR'",
      "subtotal REAL",
      "vat_amount REAL",
      "total REAL",
      "notes TEXT",
      "original_isdoc TEXT",
      "isdoc_meta TEXT",
      "status TEXT = 'draft'",
      "created_at DATETIME = CURRENT_TIMESTAMP",
    ]);
    expect(await columnsOf("company_1.db", "invoice_items")).toEqual([
      "id INTEGER",
      "invoice_id INTEGER",
      "description TEXT",
      "quantity REAL",
      "unit TEXT = 'ks'",
      "unit_price REAL",
      "vat_rate REAL",
      "line_total REAL",
      "sort_order INTEGER = 0",
    ]);
    expect(
      await t
        .raw("company_1.db")
        .select(
          "SELECT name, tbl_name FROM sqlite_schema WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY rowid",
        ),
    ).toEqual([
      { name: "idx_invoices_client_id", tbl_name: "invoices" },
      { name: "idx_invoices_status", tbl_name: "invoices" },
      { name: "idx_invoices_created_at", tbl_name: "invoices" },
      { name: "idx_invoice_items_invoice_id", tbl_name: "invoice_items" },
    ]);

    expect(await t.raw("company_1.db").select("SELECT * FROM company")).toEqual([
      {
        id: 1,
        name: "My Company",
        address: "",
        city: "",
        postal_code: "",
        country: "",
        ico: "",
        dic: "",
        ic_dph: "",
        bank_account: "",
        iban: "",
        swift: "",
        logo_path: null,
        invoice_prefix: "INV",
        next_invoice_number: 1,
        locale: "sk",
        is_vat_payer: 1,
        pdf_layout: "classic",
        interface_language: null,
        export_directory: null,
        template_path: null,
        qr_code_type: null,
      },
    ]);

    const lines = logged();
    for (const column of ["is_vat_payer", "payment_date", "original_isdoc", "isdoc_meta"]) {
      expect(lines).toContain(`${column} column already exists`);
    }
    // A column the new table already has is not added again: the host reported each such
    // failed statement on the terminal of every first start.
    expect(
      sentTo("company_1.db").flatMap(
        (sql) => /^ALTER TABLE (\w+) ADD COLUMN (\w+)/.exec(sql) ?? [],
      ),
    ).toEqual(
      ["pdf_layout", "interface_language", "export_directory", "template_path", "qr_code_type"]
        .map((column) => [`ALTER TABLE company ADD COLUMN ${column}`, "company", column])
        .flat(),
    );
    expect(out.error).not.toHaveBeenCalled();
    for (const column of [
      "pdf_layout",
      "interface_language",
      "export_directory",
      "template_path",
      "qr_code_type",
    ]) {
      expect(lines).toContain(`Added ${column} column to company table`);
    }
    expect(lines).toContain("Default company created");
    expect(await layoutNumber("company_1.db")).toBe(SCHEMA_VERSION);
  });

  test("opened again, it gains nothing and keeps its data; an emptied company table is seeded again", async () => {
    await s.initDatabase("company_1.db");
    await t.raw("company_1.db").execute("UPDATE company SET name = ?", ["Kept"]);
    const schema = () =>
      t.raw("company_1.db").select("SELECT sql FROM sqlite_schema ORDER BY name");
    const before = await schema();

    out.log.mockClear();
    t.host.calls.length = 0;
    await s.switchDatabase("company_1.db");
    // Its layout number says it is up to date: no table, index or column is tried again.
    expect(sentTo("company_1.db")).toEqual([
      "PRAGMA user_version",
      "SELECT COUNT(*) as count FROM company",
    ]);
    expect(await schema()).toEqual(before);
    expect(await t.raw("company_1.db").select("SELECT id, name FROM company")).toEqual([
      { id: 1, name: "Kept" },
    ]);
    expect(logged().filter((l) => l.startsWith("Added "))).toEqual([]);
    expect(logged()).not.toContain("Default company created");

    await t.raw("company_1.db").execute("DELETE FROM company");
    await s.switchDatabase("company_1.db");
    expect(await t.raw("company_1.db").select("SELECT id, name FROM company")).toEqual([
      { id: 1, name: "My Company" },
    ]);
  });
});

describe("the table descriptions", () => {
  test("every table of a new company file and a new registry has exactly the described columns", async () => {
    await s.initRegistry();
    await s.initDatabase();
    for (const [file, tables] of [
      ["company_1.db", COMPANY_TABLES],
      ["companies_registry.db", REGISTRY_TABLES],
    ] as const) {
      for (const table of tables) {
        expect(await columnNames(file, table.name), table.name).toEqual(describedColumns(table));
      }
    }
  });
});

describe("a file of an earlier layout", () => {
  // The first layout: no payment date, no ISDOC columns, no VAT flag, no settings.
  const OLD_LAYOUT = [
    `CREATE TABLE company (id INTEGER PRIMARY KEY, name TEXT NOT NULL, address TEXT, city TEXT, postal_code TEXT,
       country TEXT, ico TEXT, dic TEXT, ic_dph TEXT, bank_account TEXT, iban TEXT, swift TEXT, logo_path TEXT,
       invoice_prefix TEXT DEFAULT 'INV', next_invoice_number INTEGER DEFAULT 1, locale TEXT DEFAULT 'sk')`,
    `CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, address TEXT, city TEXT,
       postal_code TEXT, country TEXT, ico TEXT, dic TEXT, ic_dph TEXT, email TEXT, phone TEXT,
       created_at DATETIME DEFAULT CURRENT_TIMESTAMP)`,
    `CREATE TABLE invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_number TEXT UNIQUE NOT NULL,
       client_id INTEGER NOT NULL, issue_date DATE NOT NULL, due_date DATE NOT NULL, delivery_date DATE,
       payment_method TEXT, currency TEXT DEFAULT 'EUR', subtotal REAL NOT NULL, vat_amount REAL NOT NULL,
       total REAL NOT NULL, notes TEXT, status TEXT DEFAULT 'draft', created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
       FOREIGN KEY (client_id) REFERENCES clients(id))`,
  ];

  test.each([
    { locale: "sk", qr: "pay-by-square" },
    { locale: "cz", qr: "qr-platba" },
  ])(
    "gains every column of the migration list at the end, once ($locale)",
    async ({ locale, qr }) => {
      const old = await SqlDatabase.load(t.bridge, "sqlite:old.db");
      for (const sql of OLD_LAYOUT) await old.execute(sql);
      await old.execute("INSERT INTO company (id, name, locale) VALUES (1, 'Old', ?)", [locale]);

      await s.initDatabase("old.db");
      await s.switchDatabase("old.db");

      const company = (await old.select<{ name: string }>("PRAGMA table_info(company)")).map(
        (c) => c.name,
      );
      expect(company.slice(-6)).toEqual([
        "is_vat_payer",
        "pdf_layout",
        "interface_language",
        "export_directory",
        "template_path",
        "qr_code_type",
      ]);
      const invoices = (await old.select<{ name: string }>("PRAGMA table_info(invoices)")).map(
        (c) => c.name,
      );
      expect(invoices.slice(-3)).toEqual(["payment_date", "original_isdoc", "isdoc_meta"]);
      // Every described column is there, only in another order.
      for (const table of COMPANY_TABLES) {
        expect((await columnNames("old.db", table.name)).sort(), table.name).toEqual(
          describedColumns(table).sort(),
        );
      }
      expect(await old.select("SELECT COUNT(*) AS n FROM company")).toEqual([{ n: 1 }]);

      const row = await old.select(
        "SELECT name, is_vat_payer, pdf_layout, qr_code_type FROM company",
      );
      expect(row).toEqual([
        { name: "Old", is_vat_payer: 1, pdf_layout: "classic", qr_code_type: null },
      ]);
      expect(await s.getCompany()).toMatchObject({
        name: "Old",
        is_vat_payer: true,
        qr_code_type: qr,
      });
      // The table that did not exist is made.
      expect(await old.select("SELECT COUNT(*) AS n FROM invoice_items")).toEqual([{ n: 0 }]);
      expect(await layoutNumber("old.db")).toBe(SCHEMA_VERSION);
    },
  );
});

describe("a file written before the layout was numbered", () => {
  test("keeps every row, gains nothing, and is marked with the layout so the next opening tries nothing", async () => {
    await s.initDatabase("company_1.db");
    const db = t.raw("company_1.db");
    await db.execute("INSERT INTO clients (name) VALUES ('A')");
    await db.execute(`INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal,
      vat_amount, total, status) VALUES ('N-1', 1, '2024-01-01', '2024-01-15', 10, 2.3, 12.3, 'paid')`);
    await db.execute(
      "INSERT INTO invoice_items (invoice_id, description, quantity, unit_price, vat_rate, line_total) VALUES (1, 'x', 1, 10, 23, 10)",
    );
    // As the program wrote files before it kept the number.
    await db.execute("PRAGMA user_version = 0");
    const rows = await dumpCompanyDatabase(t.raw, "company_1.db");
    const schema = () => db.select("SELECT sql FROM sqlite_schema ORDER BY name");
    const before = await schema();

    await s.switchDatabase("company_1.db");
    expect(await dumpCompanyDatabase(t.raw, "company_1.db")).toEqual(rows);
    expect(await schema()).toEqual(before);
    expect(await layoutNumber("company_1.db")).toBe(SCHEMA_VERSION);

    t.host.calls.length = 0;
    await s.switchDatabase("company_1.db");
    expect(sentTo("company_1.db").filter((q) => /^(CREATE|ALTER)/.test(q))).toEqual([]);
  });

  test("a file marked by a newer program keeps its mark and is not migrated", async () => {
    await s.initDatabase("company_1.db");
    await t.raw("company_1.db").execute(`PRAGMA user_version = ${SCHEMA_VERSION + 1}`);
    t.host.calls.length = 0;
    await s.switchDatabase("company_1.db");
    expect(
      sentTo("company_1.db").filter((q) => /^(CREATE|ALTER|PRAGMA user_version =)/.test(q)),
    ).toEqual([]);
    expect(await layoutNumber("company_1.db")).toBe(SCHEMA_VERSION + 1);
  });
});

describe("referential rules", () => {
  test("a client with invoices stays, an invoice takes its items along, a number exists once", async () => {
    await s.initDatabase("company_1.db");
    const db = t.raw("company_1.db");
    const insertN1 = `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, vat_amount, total)
      VALUES ('N-1', 1, '2024-01-01', '2024-01-15', 1, 0, 1)`;
    await db.execute("INSERT INTO clients (name) VALUES ('A')");
    await db.execute(insertN1);
    await db.execute(
      "INSERT INTO invoice_items (invoice_id, description, quantity, unit_price, vat_rate, line_total) VALUES (1, 'x', 1, 1, 0, 1)",
    );
    await expect(db.execute(insertN1)).rejects.toMatch(
      "UNIQUE constraint failed: invoices.invoice_number",
    );
    await expect(db.execute("DELETE FROM clients WHERE id = 1")).rejects.toMatch(
      "FOREIGN KEY constraint failed",
    );
    await db.execute("DELETE FROM invoices WHERE id = 1");
    expect(await db.select("SELECT COUNT(*) AS n FROM invoice_items")).toEqual([{ n: 0 }]);
    const [client] = await db.select<{ created_at: string }>("SELECT created_at FROM clients");
    expect(client.created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });
});
