// Data access on a real company database through the host.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Host } from "../bridge/testing/harness";
import { freshStorage, installedHost, quietConsole, raw, type Storage } from "./testing/fixtures";
import type { InvoiceInput, InvoiceItemInput } from "./types";

const DB = "company_1.db";

let host: Host;
let s: Storage;

beforeEach(async () => {
  host = await installedHost();
  quietConsole();
  s = await freshStorage();
  await s.registry.initRegistry();
  await s.connection.initDatabase();
});

afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  await host.stop();
});

const sentSince = (mark: number) =>
  host.calls.slice(mark).map((c) => (c.args as { query?: string }).query);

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

const rows = (query: string) => raw(DB).select<Record<string, unknown>>(query);

describe("company", () => {
  test.each([
    { name: "INV and 1", prefix: "INV", counter: 1, want: "INV-0001" },
    { name: "four digits at least", prefix: "FA", counter: 42, want: "FA-0042" },
    { name: "more than four digits", prefix: "INV", counter: 10000, want: "INV-10000" },
    { name: "empty prefix", prefix: "", counter: 1, want: "-0001" },
  ])("numbering: $name", async ({ prefix, counter, want }) => {
    await raw(DB).execute("UPDATE company SET invoice_prefix = ?, next_invoice_number = ?", [
      prefix,
      counter,
    ]);
    expect(await s.operations.generateInvoiceNumber()).toBe(want);
    expect(await rows("SELECT next_invoice_number AS n FROM company")).toEqual([
      { n: counter + 1 },
    ]);
  });

  test("numbering without a company row fails", async () => {
    await raw(DB).execute("DELETE FROM company");
    await expect(s.operations.generateInvoiceNumber()).rejects.toThrow(
      new Error("Company not initialized"),
    );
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
    await raw(DB).execute("UPDATE company SET is_vat_payer = ?, qr_code_type = ?, locale = ?", [
      stored.is_vat_payer,
      stored.qr_code_type,
      stored.locale,
    ]);
    expect(await s.operations.getCompany()).toMatchObject(want);
    expect(await rows("SELECT is_vat_payer, qr_code_type FROM company")).toEqual([
      { is_vat_payer: stored.is_vat_payer, qr_code_type: stored.qr_code_type },
    ]);
  });

  test("updateCompany stores booleans as 1/0, undefined as NULL and empty texts as they are", async () => {
    await s.operations.updateCompany({
      is_vat_payer: false,
      interface_language: undefined,
      city: "",
      ico: "123",
    });
    expect(await rows("SELECT is_vat_payer, interface_language, city, ico FROM company")).toEqual([
      { is_vat_payer: 0, interface_language: null, city: "", ico: "123" },
    ]);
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
    const mark = host.calls.length;
    await expect(s.operations.updateCompany(fields as never)).rejects.toThrow(new Error(message));
    expect(sentSince(mark)).toEqual([]);
  });
});

describe("clients", () => {
  test("create, read, update, order", async () => {
    const id = await s.operations.createClient({
      name: "beta",
      email: "",
      phone: "+421 900",
      city: "Nitra",
    });
    await s.operations.createClient({ name: "Alfa" });
    expect(id).toBe(1);
    expect(await s.operations.getClient(id)).toMatchObject({
      name: "beta",
      email: null,
      phone: "+421 900",
      city: "Nitra",
      address: null,
    });
    expect((await s.operations.getClients()).map((c) => c.name)).toEqual(["Alfa", "beta"]);

    await s.operations.updateClient(id, { id: 77, created_at: "x", phone: "", city: "Trnava" });
    expect(await s.operations.getClient(id)).toMatchObject({
      id: 1,
      phone: null,
      city: "Trnava",
      email: null,
    });
    expect(await s.operations.getClient(999)).toBeNull();
  });

  test.each([
    {
      name: "createClient without a name quotes the host's message",
      act: (st: Storage) => st.operations.createClient({} as never),
      message:
        'Failed to create client: "error returned from database: (code: 1299) NOT NULL constraint failed: clients.name"',
    },
    {
      name: "updateClient with nothing to write",
      act: (st: Storage) => st.operations.updateClient(1, { id: 1, created_at: "x" }),
      message: "Failed to update client: No fields to update",
    },
    {
      name: "updateClient with a key that is no column",
      act: (st: Storage) => st.operations.updateClient(1, { website: "x" } as never),
      message: "Failed to update client: Unknown field: website",
    },
    {
      // An empty name is stored as NULL, which the column refuses.
      name: "a refused statement reads Unknown error",
      act: (st: Storage) => st.operations.updateClient(1, { name: "" }),
      message: "Failed to update client: Unknown error",
    },
  ])("$name", async ({ act, message }) => {
    await s.operations.createClient({ name: "A" });
    await expect(act(s)).rejects.toThrow(new Error(message));
    expect(await rows("SELECT id, name FROM clients")).toEqual([{ id: 1, name: "A" }]);
  });

  test("a client with invoices cannot be deleted; one without can", async () => {
    const used = await s.operations.createClient({ name: "Used" });
    const unused = await s.operations.createClient({ name: "Unused" });
    await s.operations.createInvoice(header(used), [item("x", 0)]);
    await expect(s.operations.deleteClient(used)).rejects.toBe(
      "error returned from database: (code: 787) FOREIGN KEY constraint failed",
    );
    await s.operations.deleteClient(unused);
    expect((await s.operations.getClients()).map((c) => c.name)).toEqual(["Used"]);
  });
});

describe("invoices", () => {
  let client: number;
  beforeEach(async () => {
    client = await s.operations.createClient({ name: "Odberateľ" });
  });

  test("create, read with items and client, replace items, delete", async () => {
    const id = await s.operations.createInvoice(header(client), [
      item("second", 1),
      item("first", 0),
    ]);
    const full = await s.operations.getInvoiceWithItems(id);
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
    expect(await s.operations.getInvoices()).toHaveLength(1);

    await s.operations.updateInvoice(id, { notes: "changed", total: 200 });
    expect((await s.operations.getInvoiceWithItems(id))?.items).toHaveLength(2);
    await s.operations.updateInvoice(id, { notes: "again" }, [item("only", 0)]);
    expect((await s.operations.getInvoiceWithItems(id))?.items.map((i) => i.description)).toEqual([
      "only",
    ]);
    await s.operations.updateInvoice(id, { notes: "empty" }, []);
    expect(await s.operations.getInvoiceWithItems(id)).toMatchObject({
      notes: "empty",
      total: 200,
      items: [],
    });

    await s.operations.createInvoice(header(client, "INV-0002"), [item("x", 0)]);
    await s.operations.deleteInvoice(id);
    expect(await s.operations.getInvoiceWithItems(id)).toBeNull();
    expect(await rows("SELECT invoice_id FROM invoice_items")).toEqual([{ invoice_id: id + 1 }]);
  });

  test("an invoice whose client row is gone reads as null", async () => {
    const id = await s.operations.createInvoice(header(client), []);
    await raw(DB).execute("PRAGMA foreign_keys = OFF");
    await raw(DB).execute("DELETE FROM clients");
    await raw(DB).execute("PRAGMA foreign_keys = ON");
    expect(await s.operations.getInvoiceWithItems(id)).toBeNull();
  });

  const dump = async () => ({
    invoices: await rows("SELECT * FROM invoices ORDER BY id"),
    items: await rows("SELECT * FROM invoice_items ORDER BY id"),
  });

  test.each([
    { name: "a duplicate number", number: "INV-0001", items: [item("a", 0)] },
    {
      name: "an item refused after the header",
      number: "INV-0002",
      items: [item("a", 0), { ...item("b", 1), description: null as never }],
    },
  ])("createInvoice with $name stores nothing of it", async ({ number, items }) => {
    await s.operations.createInvoice(header(client), [item("kept", 0)]);
    const before = await dump();
    await expect(s.operations.createInvoice(header(client, number), items)).rejects.toMatch(
      /constraint failed/,
    );
    expect(await dump()).toEqual(before);
    // The connection is usable afterwards, outside any transaction.
    await s.operations.createInvoice(header(client, "INV-0003"), []);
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
  ])("updateInvoice with $name leaves the invoice as it was", async ({ fields, items, error }) => {
    const id = await s.operations.createInvoice(header(client), [
      item("old 1", 0),
      item("old 2", 1),
    ]);
    const before = await dump();
    const failure = await s.operations.updateInvoice(id, fields, items).catch((e: unknown) => e);
    expect(failure instanceof Error ? failure.message : failure).toMatch(error);
    expect(await dump()).toEqual(before);
  });

  test("a failing save does not take a concurrent one down with it", async () => {
    const bad = [item("a", 0), { ...item("b", 1), description: null as never }];
    const results = await Promise.allSettled([
      s.operations.createInvoice(header(client, "A"), [item("a1", 0), item("a2", 1)]),
      s.operations.createInvoice(header(client, "B"), bad),
      s.operations.createClient({ name: "Meanwhile" }),
      s.operations.createInvoice(header(client, "C"), [item("c1", 0)]),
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
    expect((await s.operations.getClients()).map((c) => c.name)).toContain("Meanwhile");
  });

  test("paid with a date, paid today by the local calendar, unpaid", async () => {
    const id = await s.operations.createInvoice(header(client), []);
    const state = async () => (await rows("SELECT status, payment_date FROM invoices"))[0];

    await s.operations.markInvoiceAsPaid(id, "2024-02-29");
    expect(await state()).toEqual({ status: "paid", payment_date: "2024-02-29" });

    await s.operations.markInvoiceAsUnpaid(id);
    expect(await state()).toEqual({ status: "sent", payment_date: null });

    // 00:30 on 2 March in Bratislava is still 1 March in UTC.
    const zone = process.env.TZ;
    process.env.TZ = "Europe/Bratislava";
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2024-03-01T23:30:00Z"));
    try {
      await s.operations.markInvoiceAsPaid(id);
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
      act: (st: Storage) => st.operations.markInvoiceAsPaid(1, "2024-01-01"),
      prefix: "Failed to mark invoice as paid: ",
    },
    {
      name: "unpaid",
      act: (st: Storage) => st.operations.markInvoiceAsUnpaid(1),
      prefix: "Failed to mark invoice as unpaid: ",
    },
  ])("marking $name wraps a refusal", async ({ act, prefix }) => {
    await raw(DB).execute(
      "CREATE TRIGGER no_changes BEFORE UPDATE ON invoices BEGIN SELECT RAISE(ABORT, 'locked'); END",
    );
    await s.operations.createInvoice(header(client), []);
    await expect(act(s)).rejects.toThrow(new Error(`${prefix}Unknown error`));
  });
});
