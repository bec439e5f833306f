// The in-memory databases of the browser mode, and that they stay in step with
// the statements the storage code really sends: one scenario that uses every
// storage operation runs against the real host, and every statement it sent
// must be one that the in-memory databases recognise; the same scenario then
// runs in browser mode.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { BackupFile } from "./backup";
import type { Host } from "../bridge/testing/harness";
import {
  freshStorage,
  installedHost,
  quietConsole,
  sentStatements,
  type Storage,
} from "./testing/fixtures";

let s: Storage;

afterEach(() => {
  vi.restoreAllMocks();
});

const item = (description: string, sort: number) => ({
  description,
  quantity: 1,
  unit: "ks",
  unit_price: 10,
  vat_rate: 20,
  line_total: 10,
  sort_order: sort,
});

/** Every storage operation once, as the pages would use them. */
async function scenario(st: Storage): Promise<void> {
  const { registry, connection, operations: op, backup } = st;
  await registry.initRegistry();
  await Promise.all([registry.getActiveCompany(), registry.getAllCompanies()]);
  await connection.initDatabase();
  await op.getCompany();
  await op.updateCompany({ name: "Scenario", is_vat_payer: false, pdf_layout: "modern" });
  const client = await op.createClient({ name: "Client", email: "" });
  const spare = await op.createClient({ name: "Spare" });
  await op.updateClient(client, { phone: "123" });
  await op.getClients();
  await op.getClient(client);
  const number = await op.generateInvoiceNumber();
  const invoice = await op.createInvoice(
    {
      invoice_number: number,
      client_id: client,
      issue_date: "2025-01-01",
      due_date: "2025-01-15",
      subtotal: 10,
      vat_amount: 2,
      total: 12,
    },
    [item("a", 0), item("b", 1)],
  );
  await op
    .createInvoice(
      {
        invoice_number: "X-1",
        client_id: client,
        issue_date: "2025-01-01",
        due_date: "2025-01-15",
        subtotal: 0,
        vat_amount: 0,
        total: 0,
      },
      [{ ...item("bad", 0), description: null as never }],
    )
    .catch(() => undefined);
  await op.updateInvoice(invoice, { notes: "n" }, [item("c", 0)]);
  await op.getInvoices();
  await op.getInvoiceWithItems(invoice);
  await op.markInvoiceAsPaid(invoice);
  await op.markInvoiceAsUnpaid(invoice);
  await op.deleteClient(spare);
  const file: BackupFile = await backup.exportCompanyData();
  await backup.restoreBackup(file);
  await backup
    .restoreBackup({ ...file, invoices: [{ ...file.invoices[0], client_id: 999 }] })
    .catch(() => undefined);
  const other = await registry.createNewCompany("Other");
  await registry.switchCompany(other.id);
  await registry.switchCompany(1);
  await registry.deleteCompany(other.id);
  await backup.createCompanyFromBackup("From backup", file);
  await op.deleteInvoice(invoice);
}

describe("against the real host", () => {
  let host: Host;
  beforeEach(async () => {
    host = await installedHost();
    quietConsole();
    s = await freshStorage();
  });
  afterEach(async () => {
    await host.stop();
  });

  test("every statement the storage code sends is one the in-memory databases recognise", async () => {
    await scenario(s);
    expect((await s.registry.getAllCompanies()).map((c) => [c.id, c.name, c.db_file])).toEqual([
      [3, "From backup", "company_3.db"],
      [1, "Scenario", "company_1.db"],
    ]);
    const sent = sentStatements(host);
    // The scenario reached the statements that matter most.
    const reached = [
      "INSERT INTO invoice_items",
      "BEGIN TRANSACTION",
      "ROLLBACK",
      "ALTER TABLE",
      "INSERT OR REPLACE INTO active_company",
      "registry_counters",
      "sqlite_schema",
      "DELETE FROM company",
    ];
    for (const marker of reached) {
      expect(
        sent.some((st) => st.query.includes(marker)),
        marker,
      ).toBe(true);
    }
    const unknown = sent
      .filter(
        (st) =>
          !s.mock.mockRecognises(
            st.db === "sqlite:companies_registry.db" ? "registry" : "company",
            st.kind,
            st.query,
          ),
      )
      .map((st) => `${st.db} ${st.kind}: ${st.query}`);
    expect([...new Set(unknown)]).toEqual([]);
  });
});

describe("in a browser", () => {
  beforeEach(async () => {
    delete (globalThis as { window?: unknown }).window;
    quietConsole();
    s = await freshStorage();
  });

  test("the page starts on My Company with no clients or invoices and sends nothing", async () => {
    await s.registry.initRegistry();
    const [active, all] = await Promise.all([
      s.registry.getActiveCompany(),
      s.registry.getAllCompanies(),
    ]);
    expect(active).toMatchObject({ id: 1, name: "My Company", db_file: "company_1.db" });
    expect(all).toHaveLength(1);
    await s.connection.initDatabase();
    expect(s.connection.getCurrentDbFile()).toBe("mock");
    expect(await s.operations.getCompany()).toMatchObject({
      id: 1,
      name: "My Company",
      is_vat_payer: true,
      qr_code_type: "pay-by-square",
      invoice_prefix: "INV",
    });
    expect(await s.operations.getClients()).toEqual([]);
    expect(await s.operations.getInvoices()).toEqual([]);
  });

  test("the whole scenario runs, and its results are the ones the pages expect", async () => {
    await scenario(s);
    expect((await s.operations.getClients()).map((c) => [c.name, c.phone])).toEqual([
      ["Client", "123"],
    ]);
    expect(await s.operations.getCompany()).toMatchObject({
      name: "From backup",
      pdf_layout: "modern",
      is_vat_payer: false,
    });
    expect((await s.registry.getAllCompanies()).map((c) => [c.id, c.name, c.db_file])).toEqual([
      [1, "Scenario", "company_1.db"],
      [3, "From backup", "company_3.db"],
    ]);
  });

  test("clients, invoices and items live in memory; paid marks are not kept", async () => {
    const client = await s.operations.createClient({ name: "Klient", city: "" });
    expect(await s.operations.getClient(client)).toMatchObject({
      id: 1,
      name: "Klient",
      city: null,
    });
    const invoice = await s.operations.createInvoice(
      {
        invoice_number: "",
        client_id: client,
        issue_date: "2025-01-01",
        due_date: "2025-01-15",
        subtotal: 0,
        vat_amount: 0,
        total: 0,
      },
      [item("a", 0), item("b", 1)],
    );
    expect(await s.operations.getInvoiceWithItems(invoice)).toMatchObject({
      invoice_number: "INV-0001",
      currency: "EUR",
      status: "draft",
      client: { name: "Klient" },
      items: [{ description: "a", unit: "ks" }, { description: "b" }],
    });
    await s.operations.markInvoiceAsPaid(invoice, "2025-02-01");
    expect(await s.operations.getInvoiceWithItems(invoice)).toMatchObject({ status: "draft" });
    await s.operations.deleteInvoice(invoice);
    expect(await s.operations.getInvoiceWithItems(invoice)).toBeNull();
    expect(
      await s.mock.mockDatabase.select("SELECT * FROM invoice_items WHERE invoice_id = ?", [
        invoice,
      ]),
    ).toEqual([]);
  });

  test("the active company is 1 until another is made active", async () => {
    const entry = await s.registry.createNewCompany("Druhá");
    expect(entry).toMatchObject({ id: 2, name: "Druhá", db_file: "company_2.db" });
    expect((await s.registry.getActiveCompany())?.id).toBe(1);
    await s.registry.switchCompany(entry.id);
    expect((await s.registry.getActiveCompany())?.id).toBe(2);
    await expect(s.registry.deleteCompany(2)).rejects.toThrow(/currently active company/);
  });
});
