// @vitest-environment jsdom
// The invoice editor over a real company database (the window-less host).
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createNotices, type Notices } from "../shell/notify";
import { createAppStore, type AppStore } from "../shell/store";
import { renderPage } from "../shell/testing/renderPage";
import type { StorageBridge } from "../storage/sql";
import type { AppStorage } from "../storage/storage";
import { hostPerFile, newStorage, quietConsole } from "../storage/testing/fixtures";
import type { ReadAhead } from "../lib/navigation";
import { calculateInvoiceTotals } from "../lib/invoices/arithmetic";
import { InvoiceEditPage } from "./InvoiceEditPage";

const DB = "company_1.db";
const NBSP = "\u00a0";
const t = hostPerFile();
let storage: AppStorage;
let appStore: AppStore;
let notify: Notices;

beforeEach(() => {
  appStore = createAppStore();
  notify = createNotices();
  quietConsole();
});
afterEach(() => {
  cleanup();
  act(() => notify.dismiss());
});

/** A company database with one client, loaded into the store as the start-up does. */
async function open(bridge: StorageBridge = t.bridge) {
  storage = newStorage(bridge);
  await storage.initRegistry();
  await storage.initDatabase();
  await storage.createClient({ name: "Alfa s.r.o." });
  const s = appStore.setters;
  const company = await storage.getCompany();
  const clients = await storage.getClients();
  act(() => {
    s.setCompany(company);
    s.setClients(clients);
  });
}

function showEditor(id: number | null, readAhead?: ReadAhead, language = "en") {
  const setCurrentPage = vi.fn();
  renderPage(<InvoiceEditPage id={id} readAhead={readAhead} setCurrentPage={setCurrentPage} />, {
    storage,
    store: appStore,
    notices: notify,
    language,
  });
  return setCurrentPage;
}

const notices = () => [...document.querySelectorAll(".notice-message")].map((n) => n.textContent);
const form = () => document.getElementById("invoice-form");
const change = (name: string, value: string) =>
  fireEvent.change(document.querySelector(`[name="${name}"]`)!, { target: { value } });
const rows = (query: string) => t.raw(DB).select<Record<string, unknown>>(query);

describe("opening an invoice that cannot be shown", () => {
  test.each([
    { name: "a missing invoice", refuse: false, text: "Invoice not found.", notice: [] },
    {
      name: "a failed read",
      refuse: true,
      text: "Error",
      notice: ["Failed to load invoice. Please try again."],
    },
  ])("$name: a message and a way back, never a form", async ({ refuse, text, notice }) => {
    await open({
      isDesktopShell: t.bridge.isDesktopShell,
      invoke: (cmd, args) =>
        refuse && String(args.query).startsWith("SELECT * FROM invoices WHERE")
          ? Promise.reject("disk I/O error")
          : t.bridge.invoke(cmd, args),
    });
    const setCurrentPage = showEditor(42);
    expect(screen.getByRole("heading", { level: 4 }).textContent).toBe("Edit Invoice");
    expect(document.body.textContent).toContain("Loading...");
    await screen.findByText(text);
    expect(form()).toBeNull();
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
    expect(notices()).toEqual(notice);
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(setCurrentPage).toHaveBeenCalledExactlyOnceWith("invoices");
  });
});

test.each([
  { name: "found", found: true },
  { name: "missing", found: false },
])("an invoice read ahead ($name) is drawn at once and not read again", async ({ found }) => {
  await open();
  await t.raw(DB).execute(
    `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, vat_amount, total)
     VALUES ('FV-7/2025', 1, '2025-07-01', '2025-07-15', 10, 2.3, 12.3)`,
  );
  await t.raw(DB).execute(
    `INSERT INTO invoice_items (invoice_id, description, quantity, unit_price, vat_rate, line_total)
     VALUES (1, 'Hours', 1, 10, 23, 10)`,
  );
  const invoice = await storage.getInvoiceWithItems(1);
  const read = vi.spyOn(storage, "getInvoiceWithItems");
  showEditor(1, { invoice: found ? invoice : null });
  if (found) {
    expect(document.querySelector<HTMLInputElement>('[name="items.0.description"]')?.value).toBe(
      "Hours",
    );
  } else {
    expect(screen.getByText("Invoice not found.")).toBeTruthy();
    expect(form()).toBeNull();
  }
  expect(document.body.textContent).not.toContain("Loading...");
  await act(async () => {});
  expect(read).not.toHaveBeenCalled();
});

describe("saving", () => {
  test("a company that pays no VAT stores no VAT; line totals are not rounded", async () => {
    await open();
    await t.raw(DB).execute("UPDATE company SET is_vat_payer = 0");
    const s = appStore.setters;
    const company = await storage.getCompany();
    act(() => s.setCompany(company));
    const setCurrentPage = showEditor(null);
    expect(screen.getByRole("heading", { level: 4 }).textContent).toBe("New Invoice");
    change("items.0.description", "Hours");
    change("items.0.quantity", "3");
    change("items.0.unit_price", "0.1");
    fireEvent.submit(form()!);
    await waitFor(() => expect(setCurrentPage).toHaveBeenCalledWith("dashboard"));

    const [invoice] = await rows("SELECT * FROM invoices");
    expect(invoice).toMatchObject({
      invoice_number: "INV-0001",
      delivery_date: null,
      subtotal: 0.3,
      vat_amount: 0,
      total: 0.3,
      currency: "EUR",
    });
    expect(await rows("SELECT vat_rate, line_total, sort_order FROM invoice_items")).toEqual([
      { vat_rate: 23, line_total: 3 * 0.1, sort_order: 0 },
    ]);
    expect(notices()).toEqual(["Invoice created successfully"]);
  });

  test("a failed save uses up no number: saving again takes the same one", async () => {
    await open();
    await t
      .raw(DB)
      .execute(
        "CREATE TRIGGER no_items BEFORE INSERT ON invoice_items BEGIN SELECT RAISE(ABORT, 'full'); END",
      );
    const setCurrentPage = showEditor(null);
    change("items.0.description", "Hours");
    fireEvent.submit(form()!);
    await waitFor(() => expect(notices()).toEqual(["Failed to save invoice. Please try again."]));
    expect(await rows("SELECT next_invoice_number AS n FROM company")).toEqual([{ n: 1 }]);
    expect(await rows("SELECT id FROM invoices")).toEqual([]);

    await t.raw(DB).execute("DROP TRIGGER no_items");
    fireEvent.submit(form()!);
    await waitFor(() => expect(setCurrentPage).toHaveBeenCalledWith("dashboard"));
    expect(await rows("SELECT invoice_number FROM invoices")).toEqual([
      { invoice_number: "INV-0001" },
    ]);
    expect(await rows("SELECT next_invoice_number AS n FROM company")).toEqual([{ n: 2 }]);
  });

  test("a failure with a message of its own shows it; the page keeps what was typed", async () => {
    await open();
    await t.raw(DB).execute("DELETE FROM company");
    const setCurrentPage = showEditor(null);
    change("items.0.description", "Typed");
    fireEvent.submit(form()!);
    await waitFor(() => expect(notices()).toEqual(["Company not initialized"]));
    expect(setCurrentPage).not.toHaveBeenCalled();
    expect(await rows("SELECT id FROM invoices")).toEqual([]);
    expect(document.querySelector<HTMLTextAreaElement>("textarea")!.value).toBe("Typed");
    expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", false);

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(setCurrentPage).toHaveBeenCalledExactlyOnceWith("invoices");
  });
});

describe("an invoice opened and saved unchanged", () => {
  // Stored quantity and price, and what their fields show in Slovak and Czech
  // and in English.
  const LINES = [
    { quantity: 12.5, unit_price: 25.5, local: ["12,5", "25,50"], english: ["12.5", "25.50"] },
    { quantity: 3, unit_price: 1234.5, local: ["3", `1${NBSP}234,50`], english: ["3", "1234.50"] },
    // Its line total is stored as the product, 0.30000000000000004.
    { quantity: 3, unit_price: 0.1, local: ["3", "0,10"], english: ["3", "0.10"] },
    {
      quantity: 0.07,
      unit_price: 1234567.89,
      local: ["0,07", `1${NBSP}234${NBSP}567,89`],
      english: ["0.07", "1234567.89"],
    },
    { quantity: 1000, unit_price: 0, local: [`1${NBSP}000`, "0,00"], english: ["1000", "0.00"] },
  ];

  test.each(["sk", "cz", "en"])(
    "in %s: the fields show the numbers as the interface writes them, and store them again",
    async (language) => {
      await open();
      const totals = calculateInvoiceTotals(LINES.map((line) => ({ ...line, vat_rate: 23 })));
      await t.raw(DB).execute(
        `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, subtotal, vat_amount, total)
         VALUES ('FV-1/2025', 1, '2025-07-01', '2025-07-15', ?, ?, ?)`,
        [totals.subtotal, totals.vat_amount, totals.total],
      );
      for (const [index, { quantity, unit_price }] of LINES.entries()) {
        await t.raw(DB).execute(
          `INSERT INTO invoice_items (invoice_id, description, quantity, unit_price, vat_rate, line_total, sort_order)
           VALUES (1, 'Line', ?, ?, 23, ?, ?)`,
          [quantity, unit_price, quantity * unit_price, index],
        );
      }
      const items =
        "SELECT quantity, unit_price, vat_rate, line_total FROM invoice_items ORDER BY sort_order";
      const header = "SELECT subtotal, vat_amount, total FROM invoices";
      const [storedItems, storedHeader] = [await rows(items), await rows(header)];
      expect(storedItems[2].line_total).toBe(0.30000000000000004);

      const setCurrentPage = showEditor(1, undefined, language);
      await waitFor(() => expect(form()).not.toBeNull());
      const shown = LINES.map((_, index) =>
        ["quantity", "unit_price"].map(
          (field) =>
            document.querySelector<HTMLInputElement>(`[name="items.${index}.${field}"]`)!.value,
        ),
      );
      expect(shown).toEqual(LINES.map((line) => (language === "en" ? line.english : line.local)));

      fireEvent.submit(form()!);
      await waitFor(() => expect(setCurrentPage).toHaveBeenCalledWith("dashboard"));
      expect(await rows(items)).toEqual(storedItems);
      expect(await rows(header)).toEqual(storedHeader);
    },
  );
});
