// The in-memory databases of the browser mode, and that they stay in step with
// the statements the storage code really sends: one scenario that uses every
// storage operation runs against the real host, and every statement it sent
// must be one that the in-memory databases recognise; the same scenario then
// runs in browser mode.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { BackupFile } from "./backup";
import { createMockDatabases, mockRecognises } from "./mock";
import type { AppStorage } from "./storage";
import {
  browserBridge,
  hostPerFile,
  newStorage,
  quietConsole,
  sentStatements,
} from "./testing/fixtures";

let s: AppStorage;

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
async function scenario(st: AppStorage): Promise<void> {
  await st.initRegistry();
  await Promise.all([st.getActiveCompany(), st.getAllCompanies()]);
  await st.initDatabase();
  await st.getCompany();
  await st.updateCompany({ name: "Scenario", is_vat_payer: false, pdf_layout: "modern" });
  const client = await st.createClient({ name: "Client", email: "" });
  const spare = await st.createClient({ name: "Spare" });
  await st.updateClient(client, { phone: "123" });
  await st.getClients();
  await st.getClient(client);
  const number = await st.generateInvoiceNumber();
  const invoice = await st.createInvoice(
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
  await st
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
  const numbered = await st.createNumberedInvoice(
    {
      client_id: client,
      issue_date: "2025-01-02",
      due_date: "2025-01-16",
      subtotal: 0,
      vat_amount: 0,
      total: 0,
    },
    [],
  );
  await st.deleteInvoice(numbered.id);
  await st.updateInvoice(invoice, { notes: "n" }, [item("c", 0)]);
  await st.getInvoices();
  await st.getInvoiceWithItems(invoice);
  await st.markInvoiceAsPaid(invoice);
  await st.markInvoiceAsUnpaid(invoice);
  await st.deleteClient(spare);
  const file: BackupFile = await st.exportCompanyData();
  await st.restoreBackup(file);
  await st
    .restoreBackup({ ...file, invoices: [{ ...file.invoices[0], client_id: 999 }] })
    .catch(() => undefined);
  const other = await st.createNewCompany("Other");
  await st.switchCompany(other.id);
  await st.switchCompany(1);
  await st.deleteCompany(other.id);
  await st.createCompanyFromBackup("From backup", file);
  await st.deleteInvoice(invoice);
}

describe("against the real host", () => {
  const t = hostPerFile();
  beforeEach(() => {
    quietConsole();
    s = newStorage(t.bridge);
  });

  test("every statement the storage code sends is one the in-memory databases recognise", async () => {
    await scenario(s);
    expect((await s.getAllCompanies()).map((c) => [c.id, c.name, c.db_file])).toEqual([
      [3, "From backup", "company_3.db"],
      [1, "Scenario", "company_1.db"],
    ]);
    const sent = sentStatements(t.host);
    // The scenario reached the statements that matter most.
    const reached = [
      "INSERT INTO invoice_items",
      "BEGIN TRANSACTION",
      "ROLLBACK",
      "ALTER TABLE",
      "INSERT OR REPLACE INTO active_company",
      "registry_counters",
      "sqlite_schema",
      "RETURNING",
      "SELECT 1 FROM invoices WHERE invoice_number",
      "DELETE FROM company",
    ];
    for (const marker of reached) {
      expect(
        sent.some((st) => st.query.includes(marker)),
        marker,
      ).toBe(true);
    }
    // The look into a candidate company file is sent only where there are files.
    const desktopOnly = (query: string) => query.includes("FROM sqlite_schema");
    const unknown = sent
      .filter(
        (st) =>
          !desktopOnly(st.query) &&
          !mockRecognises(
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
  beforeEach(() => {
    quietConsole();
    s = newStorage(browserBridge);
  });

  test("the page starts on My Company with no clients or invoices and sends nothing", async () => {
    await s.initRegistry();
    const [active, all] = await Promise.all([s.getActiveCompany(), s.getAllCompanies()]);
    expect(active).toMatchObject({ id: 1, name: "My Company", db_file: "company_1.db" });
    expect(all).toHaveLength(1);
    await s.initDatabase();
    expect(s.getCurrentDbFile()).toBe("mock");
    expect(await s.getCompany()).toMatchObject({
      id: 1,
      name: "My Company",
      is_vat_payer: true,
      qr_code_type: "pay-by-square",
      invoice_prefix: "INV",
    });
    expect(await s.getClients()).toEqual([]);
    expect(await s.getInvoices()).toEqual([]);
  });

  test("the whole scenario runs, and its results are the ones the pages expect", async () => {
    await scenario(s);
    expect((await s.getClients()).map((c) => [c.name, c.phone])).toEqual([["Client", "123"]]);
    expect(await s.getCompany()).toMatchObject({
      name: "From backup",
      pdf_layout: "modern",
      is_vat_payer: false,
    });
    expect((await s.getAllCompanies()).map((c) => [c.id, c.name, c.db_file])).toEqual([
      [1, "Scenario", "company_1.db"],
      [3, "From backup", "company_3.db"],
    ]);
  });

  test("clients, invoices and items live in memory; paid marks are not kept", async () => {
    const client = await s.createClient({ name: "Klient", city: "" });
    expect(await s.getClient(client)).toMatchObject({
      id: 1,
      name: "Klient",
      city: null,
    });
    const invoice = await s.createInvoice(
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
    expect(await s.getInvoiceWithItems(invoice)).toMatchObject({
      invoice_number: "INV-0001",
      currency: "EUR",
      status: "draft",
      client: { name: "Klient" },
      items: [{ description: "a", unit: "ks" }, { description: "b" }],
    });
    await s.markInvoiceAsPaid(invoice, "2025-02-01");
    expect(await s.getInvoiceWithItems(invoice)).toMatchObject({ status: "draft" });
    await s.deleteInvoice(invoice);
    expect(await s.getInvoiceWithItems(invoice)).toBeNull();
    expect(
      await (
        await s.getDatabase()
      ).select("SELECT * FROM invoice_items WHERE invoice_id = ?", [invoice]),
    ).toEqual([]);
  });

  test("the active company is 1 until another is made active", async () => {
    const entry = await s.createNewCompany("Druhá");
    expect(entry).toMatchObject({ id: 2, name: "Druhá", db_file: "company_2.db" });
    expect((await s.getActiveCompany())?.id).toBe(1);
    await s.switchCompany(entry.id);
    expect((await s.getActiveCompany())?.id).toBe(2);
    await expect(s.deleteCompany(2)).rejects.toThrow(/currently active company/);
  });
});

describe("a statement the in-memory databases do not know", () => {
  test("is an error on the console and changes nothing; strict databases throw it", async () => {
    const out = quietConsole();
    const lenient = createMockDatabases();
    expect(await lenient.company.select("SELECT name FROM company")).toEqual([]);
    expect(await lenient.registry.execute("DROP TABLE companies_registry")).toEqual({});
    expect(out.error.mock.calls).toEqual([
      ["[MockDB] Statement not recognised: SELECT name FROM company"],
      ["[MockRegistryDB] Statement not recognised: DROP TABLE companies_registry"],
    ]);
    expect(
      await lenient.registry.select("SELECT COUNT(*) as count FROM companies_registry"),
    ).toEqual([{ count: 1 }]);

    const strict = createMockDatabases({ strict: true });
    await expect(strict.company.execute("VACUUM")).rejects.toThrow(
      new Error("[MockDB] Statement not recognised: VACUUM"),
    );
  });
});
