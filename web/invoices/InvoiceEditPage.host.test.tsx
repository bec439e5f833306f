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

describe("an imported invoice, whose figures are the document's", () => {
  interface Line {
    description: string;
    quantity: number;
    unit_price: number;
    vat_rate: number;
    line_total: number;
  }
  interface Figures {
    subtotal: number;
    vat_amount: number;
    total: number;
  }
  // 261 × 1602.195 is 418172.895, stored as the document's 418172.90; its
  // subtotal is the sum of its lines, a cent above the unrounded sum's 418391.26.
  const PRICES: { lines: Line[]; header: Figures } = {
    lines: [
      {
        description: "Služby",
        quantity: 261,
        unit_price: 1602.195,
        vat_rate: 21,
        line_total: 418172.9,
      },
      {
        description: "Materiál",
        quantity: 1000,
        unit_price: 0.21837,
        vat_rate: 21,
        line_total: 218.37,
      },
    ],
    header: { subtotal: 418391.27, vat_amount: 87862.17, total: 506253.44 },
  };
  // Two-decimal figures whose document rounds the VAT line by line: 3 × 0.02,
  // where the sum of the unrounded VAT gives 0.07.
  const CENTS: { lines: Line[]; header: Figures } = {
    lines: [0, 1, 2].map((n) => ({
      description: `Položka ${n + 1}`,
      quantity: 1,
      unit_price: 0.1,
      vat_rate: 23,
      line_total: 0.1,
    })),
    header: { subtotal: 0.3, vat_amount: 0.06, total: 0.36 },
  };
  const items =
    "SELECT description, quantity, unit, unit_price, vat_rate, line_total, sort_order FROM invoice_items ORDER BY sort_order";
  const figures = "SELECT subtotal, vat_amount, total FROM invoices";

  /** Stores the invoice as an ISDOC import leaves it; answers its items as stored. */
  async function storeImported({ lines, header }: { lines: Line[]; header: Figures }) {
    await open();
    expect(calculateInvoiceTotals(lines)).not.toEqual(header);
    await t.raw(DB).execute(
      `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, currency, subtotal, vat_amount, total, notes, original_isdoc, isdoc_meta)
       VALUES ('2025-0117', 1, '2025-07-01', '2025-07-15', 'CZK', ?, ?, ?, 'Dovoz', '<Invoice/>', '{}')`,
      [header.subtotal, header.vat_amount, header.total],
    );
    for (const [index, line] of lines.entries()) {
      await t.raw(DB).execute(
        `INSERT INTO invoice_items (invoice_id, description, quantity, unit, unit_price, vat_rate, line_total, sort_order)
         VALUES (1, ?, ?, 'ks', ?, ?, ?, ?)`,
        [line.description, line.quantity, line.unit_price, line.vat_rate, line.line_total, index],
      );
    }
    return rows(items);
  }

  async function saveEdited(edit: () => void) {
    const setCurrentPage = showEditor(1, undefined, "sk");
    await waitFor(() => expect(form()).not.toBeNull());
    edit();
    fireEvent.submit(form()!);
    await waitFor(() => expect(setCurrentPage).toHaveBeenCalledWith("dashboard"));
    expect(document.querySelector(".helper-text")).toBeNull();
    expect(notices()).toEqual(["Invoice updated successfully"]);
  }

  test.each([
    { name: "prices of more decimals", invoice: PRICES },
    { name: "two-decimal figures", invoice: CENTS },
  ])(
    "$name, saved with the lines as stored: every figure stays, the header fields change",
    async ({ invoice }) => {
      const storedItems = await storeImported(invoice);
      await saveEdited(() => {
        change("notes", "Zaplatené v hotovosti");
        change("due_date", "2025-07-31");
      });
      expect(await rows(items)).toEqual(storedItems);
      expect(
        await rows(
          "SELECT subtotal, vat_amount, total, notes, due_date, original_isdoc, isdoc_meta FROM invoices",
        ),
      ).toEqual([
        {
          ...invoice.header,
          notes: "Zaplatené v hotovosti",
          due_date: "2025-07-31",
          original_isdoc: "<Invoice/>",
          isdoc_meta: "{}",
        },
      ]);
    },
  );

  test.each([
    { field: "description", text: "Materiál navyše", change: { description: "Materiál navyše" } },
    { field: "quantity", text: "2 000", change: { quantity: 2000 } },
    { field: "unit", text: "kg", change: { unit: "kg" } },
    { field: "unit_price", text: "0,22", change: { unit_price: 0.22 } },
    { field: "vat_rate", text: "23", change: { vat_rate: 23 } },
  ])(
    "its $field changed: that line's amount and the figures are computed again, the other line keeps its own",
    async ({ field, text, change: changed }) => {
      const storedItems = await storeImported(PRICES);
      await saveEdited(() => change(`items.1.${field}`, text));
      const line = { ...PRICES.lines[1], ...changed };
      expect(await rows(items)).toEqual([
        storedItems[0],
        { ...storedItems[1], ...changed, line_total: line.quantity * line.unit_price },
      ]);
      expect(await rows(figures)).toEqual([calculateInvoiceTotals([PRICES.lines[0], line])]);
    },
  );

  test("a line removed: the figures are computed again", async () => {
    const storedItems = await storeImported(CENTS);
    await saveEdited(() => fireEvent.click(document.querySelectorAll("tbody button")[2]));
    expect(await rows(items)).toEqual(storedItems.slice(0, 2));
    expect(await rows(figures)).toEqual([calculateInvoiceTotals(CENTS.lines.slice(0, 2))]);
  });
});
