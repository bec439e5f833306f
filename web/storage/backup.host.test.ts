// The JSON backup: the file's text, name and reading; then, against real
// company databases, export, restore and a new company from a backup.
import { beforeEach, describe, expect, test } from "vitest";
import { backupFileName, backupText, importFromFile, type BackupFile } from "./backup";
import type { AppStorage } from "./storage";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import {
  dumpCompanyDatabase,
  hostPerFile,
  newStorage,
  quietConsole,
  refusing,
  sentStatements,
  type Console,
} from "./testing/fixtures";

const fileOf = (text: string) => new Blob([text], { type: "application/json" });

/** A hand-made backup with a company row and clients, no invoices. */
const backupOf = (company: object, clients: object[]) =>
  ({
    version: "1.0",
    exported_at: "",
    company,
    clients,
    invoices: [],
    invoice_items: [],
  }) as unknown as BackupFile;

describe("the file", () => {
  test("the text has two-space indentation, whole numbers without a fraction and no final line break", () => {
    const backup = {
      version: "1.0",
      exported_at: "2025-03-01T10:15:30.123Z",
      company: { id: 1, name: "A" },
      clients: [],
      invoices: [{ id: 1, total: 2.0, vat: 0.23 }],
      invoice_items: [],
    } as unknown as BackupFile;
    expect(backupText(backup)).toBe(
      [
        "{",
        '  "version": "1.0",',
        '  "exported_at": "2025-03-01T10:15:30.123Z",',
        '  "company": {',
        '    "id": 1,',
        '    "name": "A"',
        "  },",
        '  "clients": [],',
        '  "invoices": [',
        "    {",
        '      "id": 1,',
        '      "total": 2,',
        '      "vat": 0.23',
        "    }",
        "  ],",
        '  "invoice_items": []',
        "}",
      ].join("\n"),
    );
  });

  test.each([
    {
      name: "Moja Firma s.r.o.",
      at: "2025-03-01T10:00:00Z",
      want: "moja_firma_s_r_o__backup_2025-03-01.json",
    },
    { name: "Žltý Čaj", at: "2025-03-01T10:00:00Z", want: "_lt___aj_backup_2025-03-01.json" },
    { name: "ABC123", at: "2025-12-31T23:59:59Z", want: "abc123_backup_2025-12-31.json" },
    { name: "Emoji 😀", at: "2025-03-01T00:00:00Z", want: "emoji____backup_2025-03-01.json" },
  ])("file name for $name", ({ name, at, want }) => {
    expect(backupFileName(name, new Date(at))).toBe(want);
  });
});

describe("reading a chosen file", () => {
  test.each([
    { name: "not JSON", text: "{ version: 1.0", error: SyntaxError },
    {
      name: "no clients",
      text: '{"version":"1.0","company":{},"invoices":[]}',
      message: "Invalid backup file format",
    },
    {
      name: "no invoices",
      text: '{"version":"1.0","company":{},"clients":[]}',
      message: "Invalid backup file format",
    },
    {
      name: "no company",
      text: '{"version":"1.0","clients":[],"invoices":[]}',
      message: "Invalid backup file format",
    },
    {
      name: "empty version",
      text: '{"version":"","company":{},"clients":[],"invoices":[]}',
      message: "Invalid backup file format",
    },
    { name: "not an object", text: "null", message: "Invalid backup file format" },
  ])("$name is refused", async ({ text, error, message }) => {
    const failure = (await importFromFile(fileOf(text)).catch((e: unknown) => e)) as Error;
    if (error) {
      expect(failure).toBeInstanceOf(error);
      let parserMessage = "";
      try {
        JSON.parse(text);
      } catch (e) {
        parserMessage = (e as Error).message;
      }
      expect(failure.message).toBe(parserMessage);
    } else {
      expect(failure).toEqual(new Error(message));
    }
  });

  test("a file that cannot be read", async () => {
    const unreadable = { text: () => Promise.reject(new Error("gone")) } as unknown as Blob;
    await expect(importFromFile(unreadable)).rejects.toThrow(new Error("Failed to read file"));
  });

  test("empty lists count as present, and invoice_items is not looked at", async () => {
    const text = '{"version":"2.0","company":{"name":"X"},"clients":[],"invoices":[]}';
    expect(await importFromFile(fileOf(text))).toEqual(JSON.parse(text));
  });
});

describe("on a company database", () => {
  const DB = "company_1.db";

  const t = hostPerFile({ install: true });
  let s: AppStorage;
  let out: Console;

  beforeEach(async () => {
    out = quietConsole();
    s = newStorage(t.bridge);
    await s.initRegistry();
    await s.initDatabase();
  });

  /** A company with two clients, two invoices with items, an imported ISDOC and settings. */
  async function fillCompany(): Promise<void> {
    const op = s;
    await op.updateCompany({
      name: "Moja Firma s.r.o.",
      ico: "12345678",
      is_vat_payer: false,
      qr_code_type: "epc069-12",
    });
    const a = await op.createClient({ name: "Alfa", email: "a@example.sk" });
    const b = await op.createClient({ name: "Beta" });
    const item = (description: string, sort: number) => ({
      description,
      quantity: 2.5,
      unit: "h",
      unit_price: 40,
      vat_rate: 23,
      line_total: 100,
      sort_order: sort,
    });
    const base = {
      issue_date: "2025-03-01",
      due_date: "2025-03-15",
      subtotal: 100,
      vat_amount: 23,
      total: 123,
    };
    await op.createInvoice(
      { ...base, invoice_number: await op.generateInvoiceNumber(), client_id: a },
      [item("one", 0), item("two", 1)],
    );
    const second = await op.createInvoice(
      {
        ...base,
        invoice_number: "ISDOC-7",
        client_id: b,
        original_isdoc: "<Invoice/>",
        isdoc_meta: '{"id":"7"}',
      },
      [item("three", 0)],
    );
    await op.markInvoiceAsPaid(second, "2025-03-05");
  }

  describe("export", () => {
    test("the backup holds every row as stored, keys in column order", async () => {
      await fillCompany();
      const backup = await s.exportCompanyData();
      expect(Object.keys(backup)).toEqual([
        "version",
        "exported_at",
        "company",
        "clients",
        "invoices",
        "invoice_items",
      ]);
      expect(backup.version).toBe("1.0");
      expect(backup.exported_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      const stored = await dumpCompanyDatabase(t.raw, DB);
      expect(backup.company).toEqual(stored.company[0]);
      expect(backup.company.is_vat_payer).toBe(0);
      expect(Object.keys(backup.company)).toEqual(Object.keys(stored.company[0] as object));
      expect(backup.clients).toEqual(stored.clients);
      expect(backup.invoices).toEqual(stored.invoices);
      expect(backup.invoice_items).toEqual(stored.invoice_items);
      expect(Object.keys(backup.invoice_items[0])).toEqual([
        "id",
        "invoice_id",
        "description",
        "quantity",
        "unit",
        "unit_price",
        "vat_rate",
        "line_total",
        "sort_order",
      ]);
    });

    test("exportToFile has the host save the JSON in Downloads under the company's name, never over a file", async () => {
      await fillCompany();
      const downloads = join(dirname(dirname(t.host.configFolder)), "Downloads");
      const name = `moja_firma_s_r_o__backup_${new Date().toISOString().slice(0, 10)}`;
      const saved = [await s.exportToFile(), await s.exportToFile()];
      expect(saved).toEqual([join(downloads, `${name}.json`), join(downloads, `${name} (1).json`)]);
      const now = await s.exportCompanyData();
      for (const path of saved) {
        const text = readFileSync(path, "utf8");
        const backup = JSON.parse(text) as BackupFile;
        expect(text).toBe(backupText(backup));
        expect(backup).toEqual({ ...now, exported_at: backup.exported_at });
      }
    });

    test("a database without a company row has nothing to export", async () => {
      await t.raw(DB).execute("DELETE FROM company");
      await expect(s.exportCompanyData()).rejects.toThrow(
        new Error("No company data found to export"),
      );
    });
  });

  describe("restore", () => {
    test("export, change, restore: every row comes back; numbering continues", async () => {
      await fillCompany();
      const before = await dumpCompanyDatabase(t.raw, DB);
      const file = await s.importFromFile(fileOf(backupText(await s.exportCompanyData())));

      await s.createClient({ name: "Later" });
      await s.updateCompany({
        name: "Renamed",
        next_invoice_number: 50,
        pdf_layout: "modern",
      });
      await s.deleteInvoice(1);

      await s.restoreBackup(file);
      const after = await dumpCompanyDatabase(t.raw, DB);
      // logo_path is not carried by a backup; everything else is.
      expect(after).toEqual(before);
      expect(await s.generateInvoiceNumber()).toBe("INV-0002");
      expect(await s.createClient({ name: "New" })).toBe(4);
      expect(out.log).toHaveBeenCalledWith("✅ Backup restored to current company");
      // The registry entry keeps the name it had until the profile is saved again.
      expect((await s.getActiveCompany())?.name).toBe("Renamed");
    });

    test("the company row is stored with id 1 whatever the file says; absent values are NULL", async () => {
      const backup = backupOf({ id: 7, name: "Seven", is_vat_payer: true, logo_path: "/x.png" }, [
        { id: 3, name: "Only name" },
      ]);
      await s.restoreBackup(backup);
      const dump = await dumpCompanyDatabase(t.raw, DB);
      expect(dump.company).toEqual([
        expect.objectContaining({
          id: 1,
          name: "Seven",
          is_vat_payer: 1,
          next_invoice_number: 1,
          logo_path: null,
          locale: null,
          pdf_layout: null,
        }),
      ]);
      expect(dump.clients).toEqual([
        expect.objectContaining({ id: 3, name: "Only name", created_at: null }),
      ]);
      expect((await s.getCompany())?.name).toBe("Seven");
    });

    test.each([
      ["without the flag", {}, 0],
      ["with a NULL flag", { is_vat_payer: null }, 0],
      ["with the flag cleared", { is_vat_payer: 0 }, 0],
    ])("a company %s is restored as the page read it", async (_name, flag, stored) => {
      await s.restoreBackup(backupOf({ name: "Flag", ...flag }, []));
      const dump = await dumpCompanyDatabase(t.raw, DB);
      expect(dump.company).toEqual([expect.objectContaining({ is_vat_payer: stored })]);
    });

    test("an unknown version warns and imports", async () => {
      await fillCompany();
      const backup = { ...(await s.exportCompanyData()), version: "2.0" };
      await t.raw(DB).execute("DELETE FROM invoice_items");
      await s.restoreBackup(backup);
      expect(out.warn).toHaveBeenCalledWith(
        "Backup version 2.0 may not be fully compatible with current version 1.0",
      );
      expect(await t.raw(DB).select("SELECT COUNT(*) AS n FROM invoice_items")).toEqual([{ n: 3 }]);
    });

    type Change = (b: BackupFile) => void;
    const row = (value: object) => value as Record<string, unknown>;
    const broken: { name: string; change: Change; message: string }[] = [
      {
        name: "an invoice whose client is not in the backup",
        change: (b) => (b.invoices[1].client_id = 99),
        message: 'invoices[1] (number "ISDOC-7"): client_id 99 names no client in the file',
      },
      {
        name: "an item without a description, the last row",
        change: (b) => (row(b.invoice_items[2]).description = null),
        message: "invoice_items[2] (id 3): description is missing",
      },
      {
        name: "an invoice total that is a text",
        change: (b) => (row(b.invoices[0]).total = "abc"),
        message: 'invoices[0] (number "INV-0001"): total is not a number',
      },
      {
        name: "a status that is an object",
        change: (b) => (row(b.invoices[1]).status = { x: 1 }),
        message:
          'invoices[1] (number "ISDOC-7"): status is not one of "draft", "sent", "paid", "cancelled"',
      },
      {
        name: "a counter that is a text",
        change: (b) => (row(b.company).next_invoice_number = "abc"),
        message: "company: next_invoice_number is not a number",
      },
      {
        name: "a company that is a list",
        change: (b) => ((b as unknown as Record<string, unknown>).company = [b.company]),
        message: "company is not an object",
      },
      {
        name: "two clients with one id",
        change: (b) => (b.clients[1].id = b.clients[0].id),
        message: "clients[1] (id 1): id 1 is also the id of clients[0] (id 1)",
      },
      {
        name: "two invoices with one number",
        change: (b) => (b.invoices[1].invoice_number = b.invoices[0].invoice_number),
        message:
          'invoices[1] (number "INV-0001"): the number is also that of invoices[0] (number "INV-0001")',
      },
      {
        name: "a client without a name",
        change: (b) => delete row(b.clients[0]).name,
        message: "clients[0] (id 1): name is missing",
      },
      {
        name: "no invoice_items list",
        change: (b) => delete (b as Partial<BackupFile>).invoice_items,
        message: "invoice_items is not a list",
      },
      {
        name: "a client that is not an object",
        change: (b) => ((b.clients as unknown[])[0] = 5),
        message: "clients[0] is not an object",
      },
    ];

    /** A filled company, changed afterwards so that a partial restore would show. */
    async function changedAfterExport(change: Change): Promise<BackupFile> {
      await fillCompany();
      const backup = structuredClone(await s.exportCompanyData());
      change(backup);
      await s.createClient({ name: "Only here" });
      await s.updateCompany({ city: "Košice" });
      return backup;
    }

    test.each(broken)(
      "a backup with $name is refused by record and field before anything is written",
      async ({ change, message }) => {
        const backup = await changedAfterExport(change);
        const before = await dumpCompanyDatabase(t.raw, DB);
        t.host.calls.length = 0;

        await expect(s.restoreBackup(backup)).rejects.toThrow(
          new Error(`Failed to restore backup: ${message}`),
        );
        // The import announced itself before it looked at the backup.
        expect(out.log).toHaveBeenCalledWith("[Import] Starting import...", expect.anything());
        expect(sentStatements(t.host).filter((st) => st.kind === "execute")).toEqual([]);
        expect(await dumpCompanyDatabase(t.raw, DB)).toEqual(before);
      },
    );

    test("a refusal by the database midway is rolled back: the company is unchanged", async () => {
      const backup = await changedAfterExport(() => undefined);
      const before = await dumpCompanyDatabase(t.raw, DB);
      const refused = newStorage(
        refusing(t.bridge, (query) => query.startsWith("INSERT INTO invoice_items")),
      );
      await expect(refused.restoreBackup(backup)).rejects.toThrow(
        new Error("Failed to restore backup: Unknown error"),
      );
      expect(await dumpCompanyDatabase(t.raw, DB)).toEqual(before);
      // No transaction is left open: the next write stands on its own.
      await s.createClient({ name: "Afterwards" });
      expect((await s.getClients()).map((c) => c.name)).toContain("Afterwards");
    });

    test("values are bound, never read as SQL", async () => {
      const backup = backupOf(
        { name: "x'); DROP TABLE clients; --", invoice_prefix: '"; DELETE FROM company; --' },
        [{ id: 1, name: "Robert'); DROP TABLE invoices;--" }],
      );
      await s.restoreBackup(backup);
      const dump = await dumpCompanyDatabase(t.raw, DB);
      expect(dump.company).toEqual([
        expect.objectContaining({
          name: backup.company.name,
          invoice_prefix: backup.company.invoice_prefix,
        }),
      ]);
      expect(dump.clients).toEqual([
        expect.objectContaining({ name: "Robert'); DROP TABLE invoices;--" }),
      ]);
      expect(dump.invoices).toEqual([]);
    });
  });

  describe("a new company from a backup", () => {
    test("gets its own file with the backup's rows under the given name; the page stays", async () => {
      await fillCompany();
      const backup = await s.exportCompanyData();
      const entry = await s.createCompanyFromBackup("Firma B", backup);
      expect(entry).toMatchObject({ name: "Firma B", db_file: "company_2.db" });
      expect(out.log).toHaveBeenCalledWith("[Import] Using database:", "company_2.db");

      const copy = await dumpCompanyDatabase(t.raw, "company_2.db");
      const original = await dumpCompanyDatabase(t.raw, DB);
      expect(copy.company).toEqual([{ ...(original.company[0] as object), name: "Firma B" }]);
      expect({ ...copy, company: [] }).toEqual({ ...original, company: [] });

      expect(s.getCurrentDbFile()).toBe(DB);
      expect((await s.getActiveCompany())?.id).toBe(1);
      await s.switchCompany(entry.id);
      expect((await s.getCompany())?.name).toBe("Firma B");
    });

    const fileExists = (name: string) => existsSync(join(t.host.configFolder, name));

    test("a refused backup registers nothing and makes no file", async () => {
      await fillCompany();
      const backup = structuredClone(await s.exportCompanyData());
      backup.invoices[0].client_id = 42;
      await expect(s.createCompanyFromBackup("Firma C", backup)).rejects.toThrow(
        new Error(
          'Failed to create company from backup: invoices[0] (number "INV-0001"): client_id 42 names no client in the file',
        ),
      );
      expect((await s.getAllCompanies()).map((c) => c.name)).toEqual(["Moja Firma s.r.o."]);
      expect(fileExists("company_2.db")).toBe(false);
      expect(s.getCurrentDbFile()).toBe(DB);
    });

    test("an import the database refuses leaves no entry, and the next one gets its number", async () => {
      await fillCompany();
      const backup = await s.exportCompanyData();
      const refused = newStorage(
        refusing(t.bridge, (query) => query.startsWith("INSERT INTO invoice_items")),
      );
      await refused.initRegistry();
      await refused.initDatabase();
      await expect(refused.createCompanyFromBackup("Firma C", backup)).rejects.toThrow(
        new Error("Failed to create company from backup: Unknown error"),
      );
      expect((await s.getAllCompanies()).map((c) => c.name)).toEqual(["Moja Firma s.r.o."]);
      expect(refused.getCurrentDbFile()).toBe(DB);
      expect((await refused.getCompany())?.name).toBe("Moja Firma s.r.o.");
      // The file made for it holds nothing, so the next company takes its number.
      expect(
        await t
          .raw("company_2.db")
          .select("SELECT COUNT(*) AS n FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'"),
      ).toEqual([{ n: 0 }]);

      const entry = await s.createCompanyFromBackup("Firma D", backup);
      expect(entry.db_file).toBe("company_2.db");
      const copy = await dumpCompanyDatabase(t.raw, "company_2.db");
      expect(copy.invoice_items).toHaveLength(3);
      expect(copy.company).toEqual([expect.objectContaining({ name: "Firma D" })]);
    });
  });
});
