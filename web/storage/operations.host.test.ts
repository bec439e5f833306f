// Data access on a real company database through the host.
import { beforeEach, describe, expect, test, vi } from "vitest";
import { ClientHasInvoices, formatInvoiceNumber } from "./operations";
import type { StorageBridge } from "./sql";
import type { AppStorage } from "./storage";
import { hostPerFile, newStorage, quietConsole } from "./testing/fixtures";
import type { InvoiceInput, InvoiceItemInput } from "./types";

const DB = "company_1.db";

describe("invoice numbers", () => {
  test.each([
    { name: "INV and 1", prefix: "INV", counter: 1, want: "INV-0001" },
    { name: "four digits at least", prefix: "FA", counter: 42, want: "FA-0042" },
    { name: "more than four digits", prefix: "INV", counter: 10000, want: "INV-10000" },
    { name: "empty prefix", prefix: "", counter: 1, want: "-0001" },
  ])("$name", ({ prefix, counter, want }) => {
    expect(formatInvoiceNumber(prefix, counter)).toBe(want);
  });
});

describe("on a company database", () => {
  const t = hostPerFile();
  let s: AppStorage;

  beforeEach(async () => {
    quietConsole();
    s = newStorage(t.bridge);
    await s.initRegistry();
    await s.initDatabase();
  });

  const sentSince = (mark: number) =>
    t.host.calls.slice(mark).map((c) => (c.args as { query?: string }).query);

  function header(clientId: number, number = "INV-0001"): InvoiceInput {
    return {
      invoice_number: number,
      client_id: clientId,
      issue_date: "2024-03-01",
      due_date: "2024-03-15",
      delivery_date: "2024-03-01",
      payment_method: "bank_transfer",
      currency: "EUR",
      subtotal: 150,
      vat_amount: 30,
      total: 180,
      notes: "",
      status: "sent",
    };
  }

  const item = (description: string, sortOrder: number, lineTotal = 50): InvoiceItemInput => ({
    description,
    quantity: 1,
    unit: "ks",
    unit_price: lineTotal,
    vat_rate: 20,
    line_total: lineTotal,
    sort_order: sortOrder,
  });

  const rows = (query: string) => t.raw(DB).select<Record<string, unknown>>(query);

  describe("company", () => {
    test("numbering reads and advances the stored counter, also for calls at the same time", async () => {
      await t
        .raw(DB)
        .execute("UPDATE company SET invoice_prefix = ?, next_invoice_number = ?", ["FA", 42]);
      const numbers = await Promise.all([s.generateInvoiceNumber(), s.generateInvoiceNumber()]);
      expect(numbers.sort()).toEqual(["FA-0042", "FA-0043"]);
      expect(await s.generateInvoiceNumber()).toBe("FA-0044");
      expect(await rows("SELECT next_invoice_number AS n FROM company")).toEqual([{ n: 45 }]);
    });

    test("numbering without a company row fails, and a refused counter update is wrapped", async () => {
      await t
        .raw(DB)
        .execute(
          "CREATE TRIGGER no_counter BEFORE UPDATE ON company BEGIN SELECT RAISE(ABORT, 'locked'); END",
        );
      await expect(s.generateInvoiceNumber()).rejects.toThrow(
        new Error("Failed to update company: Unknown error"),
      );
      await t.raw(DB).execute("DELETE FROM company");
      await expect(s.generateInvoiceNumber()).rejects.toThrow(new Error("Company not initialized"));
    });

    test.each([
      {
        stored: { is_vat_payer: 0, qr_code_type: null, locale: "cz" },
        want: { is_vat_payer: false, qr_code_type: "qr-platba" },
      },
      {
        stored: { is_vat_payer: 1, qr_code_type: "", locale: "sk" },
        want: { is_vat_payer: true, qr_code_type: "pay-by-square" },
      },
      {
        stored: { is_vat_payer: null, qr_code_type: "epc069-12", locale: "cz" },
        want: { is_vat_payer: false, qr_code_type: "epc069-12" },
      },
    ])("getCompany presents $stored", async ({ stored, want }) => {
      await t
        .raw(DB)
        .execute("UPDATE company SET is_vat_payer = ?, qr_code_type = ?, locale = ?", [
          stored.is_vat_payer,
          stored.qr_code_type,
          stored.locale,
        ]);
      expect(await s.getCompany()).toMatchObject(want);
      expect(await rows("SELECT is_vat_payer, qr_code_type FROM company")).toEqual([
        { is_vat_payer: stored.is_vat_payer, qr_code_type: stored.qr_code_type },
      ]);
    });

    test("updateCompany stores booleans as 1/0, undefined as NULL and empty texts as they are", async () => {
      await s.updateCompany({
        is_vat_payer: false,
        interface_language: undefined,
        city: "",
        ico: "123",
      });
      expect(await rows("SELECT is_vat_payer, interface_language, city, ico FROM company")).toEqual(
        [{ is_vat_payer: 0, interface_language: null, city: "", ico: "123" }],
      );
    });

    test.each([
      {
        name: "only an id",
        fields: { id: 5 },
        message: "Failed to update company: No fields to update",
      },
      {
        name: "a key that is no column",
        fields: { name: "X", "name = 'y', city": "z" },
        message: "Failed to update company: Unknown field: name = 'y', city",
      },
    ])("updateCompany refuses $name and sends nothing", async ({ fields, message }) => {
      const mark = t.host.calls.length;
      await expect(s.updateCompany(fields as never)).rejects.toThrow(new Error(message));
      expect(sentSince(mark)).toEqual([]);
    });
  });

  describe("clients", () => {
    test("create, read, update, order", async () => {
      const id = await s.createClient({
        name: "beta",
        email: "",
        phone: "+421 900",
        city: "Nitra",
      });
      await s.createClient({ name: "Alfa" });
      expect(id).toBe(1);
      expect(await s.getClient(id)).toMatchObject({
        name: "beta",
        email: null,
        phone: "+421 900",
        city: "Nitra",
        address: null,
      });
      expect((await s.getClients()).map((c) => c.name)).toEqual(["Alfa", "beta"]);

      await s.updateClient(id, { id: 77, created_at: "x", phone: "", city: "Trnava" });
      expect(await s.getClient(id)).toMatchObject({
        id: 1,
        phone: null,
        city: "Trnava",
        email: null,
      });
      expect(await s.getClient(999)).toBeNull();
    });

    test.each([
      {
        name: "createClient without a name quotes the host's message",
        act: (st: AppStorage) => st.createClient({} as never),
        message:
          'Failed to create client: "error returned from database: (code: 1299) NOT NULL constraint failed: clients.name"',
      },
      {
        name: "updateClient with nothing to write",
        act: (st: AppStorage) => st.updateClient(1, { id: 1, created_at: "x" }),
        message: "Failed to update client: No fields to update",
      },
      {
        name: "updateClient with a key that is no column",
        act: (st: AppStorage) => st.updateClient(1, { website: "x" } as never),
        message: "Failed to update client: Unknown field: website",
      },
      {
        // An empty name is stored as NULL, which the column refuses.
        name: "a refused statement reads Unknown error",
        act: (st: AppStorage) => st.updateClient(1, { name: "" }),
        message: "Failed to update client: Unknown error",
      },
    ])("$name", async ({ act, message }) => {
      await s.createClient({ name: "A" });
      await expect(act(s)).rejects.toThrow(new Error(message));
      expect(await rows("SELECT id, name FROM clients")).toEqual([{ id: 1, name: "A" }]);
    });

    test("a client with invoices cannot be deleted; one without can", async () => {
      const used = await s.createClient({ name: "Used" });
      const unused = await s.createClient({ name: "Unused" });
      await s.createInvoice(header(used), [item("x", 0)]);
      await expect(s.deleteClient(used)).rejects.toEqual(new ClientHasInvoices(used));
      await expect(s.deleteClient(used)).rejects.toBeInstanceOf(ClientHasInvoices);
      await s.deleteClient(unused);
      expect((await s.getClients()).map((c) => c.name)).toEqual(["Used"]);
    });
  });

  describe("invoices", () => {
    let client: number;
    beforeEach(async () => {
      client = await s.createClient({ name: "Odberateľ" });
    });

    test("create, read with items and client, replace items, delete", async () => {
      const id = await s.createInvoice(header(client), [item("second", 1), item("first", 0)]);
      const full = await s.getInvoiceWithItems(id);
      expect(full).toMatchObject({
        id,
        invoice_number: "INV-0001",
        status: "sent",
        notes: "",
        original_isdoc: null,
        payment_date: null,
        client: { id: client, name: "Odberateľ" },
      });
      expect(full?.items.map((i) => [i.description, i.invoice_id])).toEqual([
        ["first", id],
        ["second", id],
      ]);
      expect(await s.getInvoices()).toHaveLength(1);

      await s.updateInvoice(id, { notes: "changed", total: 200 });
      expect((await s.getInvoiceWithItems(id))?.items).toHaveLength(2);
      await s.updateInvoice(id, { notes: "again" }, [item("only", 0)]);
      expect((await s.getInvoiceWithItems(id))?.items.map((i) => i.description)).toEqual(["only"]);
      await s.updateInvoice(id, { notes: "empty" }, []);
      expect(await s.getInvoiceWithItems(id)).toMatchObject({
        notes: "empty",
        total: 200,
        items: [],
      });

      await s.createInvoice(header(client, "INV-0002"), [item("x", 0)]);
      await s.deleteInvoice(id);
      expect(await s.getInvoiceWithItems(id)).toBeNull();
      expect(await rows("SELECT invoice_id FROM invoice_items")).toEqual([{ invoice_id: id + 1 }]);
    });

    test("the invoice list is newest first by creation time, not by id", async () => {
      for (const number of ["A", "B", "C"]) await s.createInvoice(header(client, number), []);
      const created = ["2024-01-02 08:00:00", "2024-01-01 08:00:00", "2024-01-03 08:00:00"];
      for (const [i, time] of created.entries()) {
        await t.raw(DB).execute("UPDATE invoices SET created_at = ? WHERE id = ?", [time, i + 1]);
      }
      expect((await s.getInvoices()).map((i) => i.invoice_number)).toEqual(["C", "A", "B"]);
    });

    test("the list and the dashboard leave out an imported document, which the invoice's page reads", async () => {
      const id = await s.createInvoice(header(client), []);
      await t
        .raw(DB)
        .execute("UPDATE invoices SET original_isdoc = ?, isdoc_meta = ? WHERE id = ?", [
          "<Invoice/>",
          '{"source":"isdoc"}',
          id,
        ]);
      const [row] = await s.getInvoices();
      const [recent] = (await s.getDashboardSummary()).recentInvoices;
      for (const listed of [row, recent]) {
        expect(listed).toMatchObject({ id, invoice_number: "INV-0001", total: 180 });
        expect(Object.keys(listed)).not.toContain("original_isdoc");
        expect(Object.keys(listed)).not.toContain("isdoc_meta");
      }
      expect(await s.getInvoiceWithItems(id)).toMatchObject({
        original_isdoc: "<Invoice/>",
        isdoc_meta: '{"source":"isdoc"}',
      });
    });

    test("an invoice, its items and its client are asked for together, not one after another", async () => {
      const id = await s.createInvoice(header(client), [item("only", 0)]);
      let waiting = 0;
      let most = 0;
      const counting: StorageBridge = {
        isDesktopShell: t.bridge.isDesktopShell,
        invoke: async <T>(cmd: string, args: Record<string, unknown>) => {
          most = Math.max(most, ++waiting);
          try {
            return await t.bridge.invoke<T>(cmd, args);
          } finally {
            waiting--;
          }
        },
      };
      const reader = newStorage(counting);
      await reader.initRegistry();
      await reader.initDatabase();
      most = 0;
      const read = await reader.getInvoiceWithItems(id);
      expect(read).toMatchObject({ id, client: { id: client, name: "Odberateľ" } });
      expect(read?.items.map((i) => i.description)).toEqual(["only"]);
      expect(most).toBe(3);
    });

    test("an invoice whose client row is gone reads as null", async () => {
      const id = await s.createInvoice(header(client), []);
      await t.raw(DB).execute("PRAGMA foreign_keys = OFF");
      await t.raw(DB).execute("DELETE FROM clients");
      await t.raw(DB).execute("PRAGMA foreign_keys = ON");
      expect(await s.getInvoiceWithItems(id)).toBeNull();
    });

    const dump = async () => ({
      invoices: await rows("SELECT * FROM invoices ORDER BY id"),
      items: await rows("SELECT * FROM invoice_items ORDER BY id"),
    });

    describe("a numbered invoice", () => {
      const unnumbered = () => {
        const fields: Partial<InvoiceInput> = header(client);
        delete fields.invoice_number;
        return fields as Omit<InvoiceInput, "invoice_number">;
      };
      const counter = async () => (await rows("SELECT next_invoice_number AS n FROM company"))[0].n;

      test("a save refused after the number was drawn keeps the counter; the next takes that number", async () => {
        const refused = [item("a", 0), { ...item("b", 1), description: null as never }];
        await expect(s.createNumberedInvoice(unnumbered(), refused)).rejects.toMatch(
          /NOT NULL constraint failed/,
        );
        expect(await counter()).toBe(1);
        expect(await rows("SELECT id FROM invoices")).toEqual([]);
        expect(await s.createNumberedInvoice(unnumbered(), [item("ok", 0)])).toMatchObject({
          invoiceNumber: "INV-0001",
        });
        expect(await s.createNumberedInvoice(unnumbered(), [])).toMatchObject({
          invoiceNumber: "INV-0002",
        });
        expect(await counter()).toBe(3);
        expect(await rows("SELECT description FROM invoice_items")).toEqual([
          { description: "ok" },
        ]);
      });

      test("numbers imported invoices hold are passed over, not refused", async () => {
        for (const number of ["INV-0002", "INV-0003", "INV-0005"]) {
          await s.createInvoice(header(client, number), []);
        }
        const taken = [];
        for (let i = 0; i < 3; i++) {
          taken.push((await s.createNumberedInvoice(unnumbered(), [])).invoiceNumber);
        }
        expect(taken).toEqual(["INV-0001", "INV-0004", "INV-0006"]);
        expect(await counter()).toBe(7);
      });

      test("saves made at the same time take consecutive numbers", async () => {
        const made = await Promise.all([
          s.createNumberedInvoice(unnumbered(), []),
          s.createNumberedInvoice(unnumbered(), []),
        ]);
        expect(made.map((m) => m.invoiceNumber).sort()).toEqual(["INV-0001", "INV-0002"]);
        expect(await counter()).toBe(3);
      });

      test("a refused counter or a missing company stores nothing", async () => {
        await t
          .raw(DB)
          .execute(
            "CREATE TRIGGER no_counter BEFORE UPDATE ON company BEGIN SELECT RAISE(ABORT, 'locked'); END",
          );
        await expect(s.createNumberedInvoice(unnumbered(), [])).rejects.toThrow(
          new Error("Failed to update company: Unknown error"),
        );
        await t.raw(DB).execute("DELETE FROM company");
        await expect(s.createNumberedInvoice(unnumbered(), [])).rejects.toThrow(
          new Error("Company not initialized"),
        );
        expect(await rows("SELECT id FROM invoices")).toEqual([]);
      });
    });

    test.each([
      { name: "a duplicate number", number: "INV-0001", items: [item("a", 0)] },
      {
        name: "an item refused after the header",
        number: "INV-0002",
        items: [item("a", 0), { ...item("b", 1), description: null as never }],
      },
    ])("createInvoice with $name stores nothing of it", async ({ number, items }) => {
      await s.createInvoice(header(client), [item("kept", 0)]);
      const before = await dump();
      await expect(s.createInvoice(header(client, number), items)).rejects.toMatch(
        /constraint failed/,
      );
      expect(await dump()).toEqual(before);
      // The connection is usable afterwards, outside any transaction.
      await s.createInvoice(header(client, "INV-0003"), []);
      expect(await rows("SELECT invoice_number FROM invoices ORDER BY id")).toEqual([
        { invoice_number: "INV-0001" },
        { invoice_number: "INV-0003" },
      ]);
    });

    test.each([
      {
        name: "a refused item",
        fields: { notes: "new" },
        items: [item("a", 0), { ...item("b", 1), quantity: null as never }],
        error: /NOT NULL constraint failed: invoice_items.quantity/,
      },
      {
        name: "a refused header",
        fields: { client_id: 999 },
        items: [item("a", 0)],
        error: /FOREIGN KEY constraint failed/,
      },
      {
        name: "a key that is no column",
        fields: { items: [] } as never,
        items: [],
        error: /^Unknown field: items$/,
      },
      { name: "no fields", fields: { id: 1 }, items: [], error: /^No fields to update$/ },
    ])(
      "updateInvoice with $name leaves the invoice as it was",
      async ({ fields, items, error }) => {
        const id = await s.createInvoice(header(client), [item("old 1", 0), item("old 2", 1)]);
        const before = await dump();
        const failure = await s.updateInvoice(id, fields, items).catch((e: unknown) => e);
        expect(failure instanceof Error ? failure.message : failure).toMatch(error);
        expect(await dump()).toEqual(before);
      },
    );

    test("a failing save does not take a concurrent one down with it", async () => {
      const bad = [item("a", 0), { ...item("b", 1), description: null as never }];
      const results = await Promise.allSettled([
        s.createInvoice(header(client, "A"), [item("a1", 0), item("a2", 1)]),
        s.createInvoice(header(client, "B"), bad),
        s.createClient({ name: "Meanwhile" }),
        s.createInvoice(header(client, "C"), [item("c1", 0)]),
      ]);
      expect(results.map((r) => r.status)).toEqual([
        "fulfilled",
        "rejected",
        "fulfilled",
        "fulfilled",
      ]);
      expect(await rows("SELECT invoice_number FROM invoices ORDER BY id")).toEqual([
        { invoice_number: "A" },
        { invoice_number: "C" },
      ]);
      expect(
        (await rows("SELECT description FROM invoice_items ORDER BY id")).map((r) => r.description),
      ).toEqual(["a1", "a2", "c1"]);
      expect((await s.getClients()).map((c) => c.name)).toContain("Meanwhile");
    });

    test("paid with a date, paid today by the local calendar, unpaid", async () => {
      const id = await s.createInvoice(header(client), []);
      const state = async () => (await rows("SELECT status, payment_date FROM invoices"))[0];

      await s.markInvoiceAsPaid(id, "2024-02-29");
      expect(await state()).toEqual({ status: "paid", payment_date: "2024-02-29" });

      await s.markInvoiceAsUnpaid(id);
      expect(await state()).toEqual({ status: "sent", payment_date: null });

      // 00:30 on 2 March in Bratislava is still 1 March in UTC.
      const zone = process.env.TZ;
      process.env.TZ = "Europe/Bratislava";
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date("2024-03-01T23:30:00Z"));
      try {
        await s.markInvoiceAsPaid(id);
      } finally {
        vi.useRealTimers();
        process.env.TZ = zone;
        if (zone === undefined) delete process.env.TZ;
      }
      expect(await state()).toEqual({ status: "paid", payment_date: "2024-03-02" });
    });

    test.each([
      {
        name: "paid",
        act: (st: AppStorage) => st.markInvoiceAsPaid(1, "2024-01-01"),
        prefix: "Failed to mark invoice as paid: ",
      },
      {
        name: "unpaid",
        act: (st: AppStorage) => st.markInvoiceAsUnpaid(1),
        prefix: "Failed to mark invoice as unpaid: ",
      },
    ])("marking $name wraps a refusal", async ({ act, prefix }) => {
      await t
        .raw(DB)
        .execute(
          "CREATE TRIGGER no_changes BEFORE UPDATE ON invoices BEGIN SELECT RAISE(ABORT, 'locked'); END",
        );
      await s.createInvoice(header(client), []);
      await expect(act(s)).rejects.toThrow(new Error(`${prefix}Unknown error`));
    });
  });
});
