// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { createAppStore, type AppStore } from "../shell/store";
import { renderPage } from "../shell/testing/renderPage";
import type { Client, Company, InvoiceItem, InvoiceWithItems } from "../storage/types";
import { companyRecord } from "../storage/testing/records";
import { InvoiceForm } from "./InvoiceForm";
import { initialFormState } from "./invoiceFormState";
import { FIRST_ROWS, MORE_ROWS } from "./lazyRows";

const NBSP = "\u00a0";
const eur = (text: string) => `${text}${NBSP}€`;
const HOSTILE = '<img src=x onerror="alert(1)"><b>Ščť</b>';

const clients = [
  { id: 4, name: "Alfa s.r.o." },
  { id: 2, name: HOSTILE },
] as Client[];

const company = (fields: Partial<Company> = {}) => companyRecord({ name: "Firma", ...fields });

function item(fields: Partial<InvoiceItem>): InvoiceItem {
  return {
    id: 1,
    invoice_id: 9,
    description: "Work",
    quantity: 1,
    unit: "h",
    unit_price: 10,
    vat_rate: 23,
    line_total: 10,
    sort_order: 0,
    ...fields,
  };
}

function stored(fields: Partial<InvoiceWithItems> = {}): InvoiceWithItems {
  return {
    id: 9,
    invoice_number: "INV-0009",
    client_id: 2,
    issue_date: "2025-03-01",
    due_date: "2025-03-15",
    delivery_date: "2025-02-28",
    payment_date: "2025-03-10",
    payment_method: "cash",
    currency: "EUR",
    subtotal: 10,
    vat_amount: 2.3,
    total: 12.3,
    notes: "Thanks",
    original_isdoc: null,
    isdoc_meta: null,
    status: "paid",
    created_at: "2025-03-01 10:00:00",
    items: [item({})],
    client: clients[1],
    ...fields,
  };
}

let appStore: AppStore;

function fill(c: Company | null, list: Client[] = clients) {
  const s = appStore.setters;
  act(() => {
    s.setCompany(c);
    s.setClients(list);
  });
}

const form = () => document.getElementById("invoice-form") as HTMLFormElement;
const field = <T extends HTMLElement = HTMLInputElement>(name: string) =>
  form().querySelector<T>(`[name="${name}"]`)!;
const messageUnder = (name: string) =>
  field(name).parentElement!.querySelector(".helper-text")?.textContent ?? null;
const change = (name: string, value: string) =>
  fireEvent.change(field(name), { target: { value } });
const rowCount = () => form().querySelectorAll("tbody tr").length;
const totalsText = () =>
  [...form().querySelectorAll(".invoice-totals > *")].map((node) => node.textContent);
const deleteButtons = () =>
  [...form().querySelectorAll<HTMLButtonElement>("tbody button")].map((b) => b);
/** The select's choices a user can pick, and what it shows now. */
function selectView(name: string) {
  const select = field<HTMLSelectElement>(name);
  return {
    offered: [...select.options].filter((o) => !o.hidden).map((o) => o.textContent),
    shown: select.selectedOptions[0]?.textContent,
  };
}

async function submit() {
  fireEvent.submit(form());
  await act(async () => {});
}

/** Draws `ui` inside this test's own store, in `language`. */
const inStore = (ui: ReactNode, language = "en") =>
  renderPage(ui, { store: appStore, language, showNotices: false });

function renderForm(
  props: { invoice?: InvoiceWithItems; isCopying?: boolean } = {},
  language?: string,
) {
  const onSubmit = vi.fn();
  inStore(<InvoiceForm {...props} onSubmit={onSubmit} />, language);
  return onSubmit;
}

beforeEach(() => {
  appStore = createAppStore();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("starting values", () => {
  test.each([
    { locale: "sk", currency: "EUR", rates: ["0%", "5%", "19%", "23%"], rate: "23%" },
    { locale: "cz", currency: "CZK", rates: ["0%", "12%", "21%"], rate: "21%" },
  ] as const)(
    "a new invoice of a $locale company: today, 14 days, $currency, one row at $rate",
    async ({ locale, currency, rates, rate }) => {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date(2026, 0, 25, 12, 0));
      fill(company({ locale }));
      const onSubmit = renderForm();
      expect(field("issue_date").value).toBe("2026-01-25");
      expect(field("due_date").value).toBe("2026-02-08");
      expect(field("delivery_date").value).toBe("");
      expect(selectView("client_id")).toEqual({
        offered: [HOSTILE, "Alfa s.r.o."],
        shown: HOSTILE,
      });
      expect(selectView("payment_method").shown).toBe("Bank Transfer");
      expect(field("status").checked).toBe(true);
      expect(rowCount()).toBe(1);
      expect(selectView("items.0.vat_rate")).toEqual({ offered: rates, shown: rate });
      expect(deleteButtons()[0].disabled).toBe(true);

      change("items.0.description", "Consulting");
      await submit();
      expect(onSubmit).toHaveBeenCalledExactlyOnceWith({
        client_id: 2,
        issue_date: "2026-01-25",
        due_date: "2026-02-08",
        delivery_date: "",
        payment_method: "bank_transfer",
        currency,
        notes: "",
        status: "draft",
        items: [
          {
            description: "Consulting",
            quantity: 1,
            unit: "ks",
            unit_price: 0,
            vat_rate: Number(rate.slice(0, -1)),
            sort_order: 0,
          },
        ],
      });
    },
  );

  test("edit keeps the stored values; a copy takes today's dates and starts as a draft", () => {
    const now = new Date(2026, 4, 4, 9, 0);
    const context = { clients, company: company(), now, language: "sk" };
    const edited = initialFormState(stored(), false, context);
    expect(edited).toMatchObject({
      client_id: 2,
      issue_date: "2025-03-01",
      due_date: "2025-03-15",
      delivery_date: "2025-02-28",
      payment_method: "cash",
      notes: "Thanks",
      status: "paid",
      rows: [{ description: "Work", quantity: "1", unit: "h", unit_price: "10,00", vat_rate: 23 }],
    });
    expect(initialFormState(stored(), true, context)).toEqual({
      ...edited,
      issue_date: "2026-05-04",
      due_date: "2026-05-18",
      delivery_date: "",
      status: "draft",
    });
  });

  describe("in Bratislava, across a change of clock", () => {
    const saved = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = "Europe/Bratislava";
    });
    afterAll(() => {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    });

    // The due date is 336 hours ahead, not 14 calendar days.
    test.each([
      { name: "summer time ends: 13 days", now: [2026, 9, 20, 0, 30], due: "2026-11-02" },
      { name: "summer time starts: 15 days", now: [2026, 2, 22, 23, 30], due: "2026-04-06" },
      { name: "no change: 14 days", now: [2026, 5, 1, 0, 30], due: "2026-06-15" },
    ])("$name", ({ now, due }) => {
      const [year, month, day, hour, minute] = now;
      const state = initialFormState(null, false, {
        clients,
        company: company(),
        now: new Date(year, month, day, hour, minute),
        language: "sk",
      });
      expect(state.due_date).toBe(due);
    });
  });
});

describe("item rows", () => {
  test("adding and removing rows never submits; rows are numbered by position", async () => {
    fill(company());
    const onSubmit = renderForm();
    change("items.0.description", "First");
    fireEvent.click(screen.getByRole("button", { name: /Add Item/ }));
    expect(rowCount()).toBe(2);
    expect(field("items.1.quantity").value).toBe("1");
    expect(field("items.1.unit").value).toBe("ks");
    expect(deleteButtons().map((b) => b.disabled)).toEqual([false, false]);
    change("items.1.description", "Second");

    fireEvent.click(deleteButtons()[0]);
    expect(rowCount()).toBe(1);
    expect(field("items.0.description").value).toBe("Second");
    expect(deleteButtons()[0].disabled).toBe(true);
    fireEvent.click(deleteButtons()[0]);
    expect(rowCount()).toBe(1);
    expect(onSubmit).not.toHaveBeenCalled();

    change("items.0.unit", "");
    await submit();
    expect(onSubmit.mock.calls[0][0].items).toEqual([
      { description: "Second", quantity: 1, unit: "", unit_price: 0, vat_rate: 23, sort_order: 0 },
    ]);
  });

  test("live figures: 0.5 × 2.01 is 1,00 €, VAT by rate, highest first", () => {
    fill(company());
    renderForm();
    change("items.0.quantity", "0.5");
    change("items.0.unit_price", "2.01");
    expect(form().querySelector("tbody tr td.right-align")?.textContent).toBe(eur("1,00"));
    expect(totalsText()).toEqual([
      `Subtotal: ${eur("1,00")}`,
      `VAT 23%: ${eur("0,23")}`,
      `Total: ${eur("1,24")}`,
    ]);

    fireEvent.change(field("items.0.vat_rate"), { target: { value: "0" } });
    expect(totalsText()).toEqual([
      `Subtotal: ${eur("1,00")}`,
      `VAT 0%: ${eur("0,00")}`,
      `Total: ${eur("1,00")}`,
    ]);
  });

  test("a company that pays no VAT: no VAT column or breakdown, the rates go out as they were", async () => {
    fill(company({ is_vat_payer: false }));
    const onSubmit = renderForm({ invoice: stored({ items: [item({ vat_rate: 15 })] }) });
    expect([...form().querySelectorAll("th")].map((th) => th.textContent)).toEqual([
      "Description",
      "Quantity",
      "Unit",
      "Unit Price",
      "Line Total",
      "",
    ]);
    expect(form().querySelector('[name="items.0.vat_rate"]')).toBeNull();
    expect(totalsText()).toEqual([`Total: ${eur("10,00")}`, "Not a VAT payer"]);
    await submit();
    expect(onSubmit.mock.calls[0][0].items[0].vat_rate).toBe(15);
  });
});

describe("checks", () => {
  test("the first submit checks everything, focuses the first field in error; a fix clears its message", async () => {
    fill(company());
    const onSubmit = renderForm();
    change("items.0.quantity", "0");
    change("items.0.unit_price", "");
    expect(messageUnder("items.0.quantity")).toBeNull();
    await submit();
    expect(onSubmit).not.toHaveBeenCalled();
    expect(messageUnder("items.0.description")).toBe("Description is required");
    expect(messageUnder("items.0.quantity")).toBe("Quantity must be greater than 0");
    expect(messageUnder("items.0.unit_price")).toBe("Invalid input");
    expect(field("items.0.description").className).toContain("invalid");
    expect(document.activeElement).toBe(field("items.0.description"));

    change("items.0.quantity", "1");
    expect(messageUnder("items.0.quantity")).toBeNull();
    expect(messageUnder("items.0.description")).toBe("Description is required");
  });

  test("amounts as Slovak users type them; no number gets a message in the interface language", async () => {
    fill(company());
    const onSubmit = renderForm({}, "sk");
    change("items.0.description", "Práca");
    change("items.0.quantity", "1,5");
    change("items.0.unit_price", "12,50");
    expect(form().querySelector("tbody tr td.right-align")?.textContent).toBe(eur("18,75"));
    expect(totalsText()).toEqual([
      `Základ dane: ${eur("18,75")}`,
      `DPH 23%: ${eur("4,31")}`,
      `Spolu: ${eur("23,06")}`,
    ]);
    change("items.0.unit_price", `1${NBSP}000,5`);
    expect(totalsText().at(-1)).toBe(`Spolu: ${eur(`1${NBSP}845,92`)}`);
    await submit();
    expect(onSubmit.mock.calls[0][0].items[0]).toMatchObject({ quantity: 1.5, unit_price: 1000.5 });

    // Text that is still no number counts as 0 until it is mended.
    change("items.0.unit_price", "1,2,3");
    change("items.0.quantity", "0,125");
    expect(form().textContent).not.toMatch(/NaN|∞/);
    expect(totalsText().at(-1)).toBe(`Spolu: ${eur("0,00")}`);
    await submit();
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(messageUnder("items.0.unit_price")).toBe("Zadajte číslo, napríklad 12,50 alebo 1 000");
    expect(messageUnder("items.0.quantity")).toBe("Najviac dve desatinné miesta");
    change("items.0.unit_price", "12.5");
    expect(messageUnder("items.0.unit_price")).toBeNull();

    // Too large to multiply: the figures still read as amounts.
    change("items.0.quantity", `1${"0".repeat(200)}`);
    change("items.0.unit_price", `1${"0".repeat(200)}`);
    expect(form().textContent).not.toMatch(/NaN|∞/);
  });

  test.each([
    {
      name: "a whole amount written with a dash",
      quantity: "2",
      price: "12,-",
      line: eur("24,00"),
      total: eur("29,52"),
      message: null,
    },
    {
      name: "a line too large to compute",
      quantity: `1${"0".repeat(200)}`,
      price: `1${"0".repeat(200)}`,
      line: "–",
      total: "–",
      message: ["items.0.quantity", "Číslo je príliš veľké"],
    },
    {
      name: "a price of 400 digits",
      quantity: "1",
      price: "9".repeat(400),
      line: "–",
      total: "–",
      message: ["items.0.unit_price", "Číslo je príliš veľké"],
    },
  ])("$name: the figures show $total", async ({ quantity, price, line, total, message }) => {
    fill(company());
    const onSubmit = renderForm({}, "sk");
    change("items.0.description", "Práca");
    change("items.0.quantity", quantity);
    change("items.0.unit_price", price);
    expect(form().querySelector("tbody tr td.right-align")?.textContent).toBe(line);
    expect(totalsText()).toEqual([
      `Základ dane: ${total === "–" ? total : eur("24,00")}`,
      `DPH 23%: ${total === "–" ? total : eur("5,52")}`,
      `Spolu: ${total}`,
    ]);
    await submit();
    if (message === null) {
      expect(onSubmit.mock.calls[0][0].items[0]).toMatchObject({ quantity: 2, unit_price: 12 });
    } else {
      expect(onSubmit).not.toHaveBeenCalled();
      const [field, text] = message;
      expect(messageUnder(field)).toBe(text);
      expect(document.activeElement).toBe(form().querySelector(`[name="${field}"]`));
    }
  });

  test("Enter in a single-line field does not submit the form; in the description it starts a line", async () => {
    fill(company());
    const onSubmit = renderForm({ invoice: stored() });
    // A key whose default the form cancels is the web view's implicit submit.
    const enter = (name: string) => fireEvent.keyDown(field(name), { key: "Enter" });
    const singleLine = ["issue_date", "due_date", "delivery_date", "notes", "status"].concat(
      ["quantity", "unit", "unit_price"].map((name) => `items.0.${name}`),
    );
    expect(singleLine.filter((name) => enter(name))).toEqual([]);
    expect(enter("items.0.description")).toBe(true);
    expect(fireEvent.keyDown(field("items.0.quantity"), { key: "5" })).toBe(true);
    expect(onSubmit).not.toHaveBeenCalled();
    await submit();
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  test.each([
    { typed: "1 000 000 000 000 000,01", stored: null },
    { typed: "80 000 000 000 000,01", stored: null },
    { typed: "80 000 000 000 000,02", stored: 80_000_000_000_000.02 },
  ])(
    "a price a double does not hold to the cent is too large: $typed",
    async ({ typed, stored }) => {
      fill(company());
      const onSubmit = renderForm();
      change("items.0.description", "Work");
      change("items.0.unit_price", typed);
      await submit();
      if (stored === null) {
        expect(onSubmit).not.toHaveBeenCalled();
        expect(messageUnder("items.0.unit_price")).toBe("Number is too large");
      } else {
        expect(onSubmit.mock.calls[0][0].items[0].unit_price).toBe(stored);
      }
    },
  );

  test("a stored amount beyond the cents a double holds stands as it is", async () => {
    fill(company());
    const onSubmit = renderForm({ invoice: stored({ items: [item({ unit_price: 1e15 })] }) });
    await submit();
    expect(onSubmit.mock.calls[0][0].items[0].unit_price).toBe(1e15);
    change("items.0.unit_price", "1 000 000 000 000 001");
    await submit();
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(messageUnder("items.0.unit_price")).toBe("Number is too large");
  });

  test("the client select offers the names as the interface language sorts them", () => {
    const byBytes = ["Chata s.r.o.", "Zeta a.s.", "alfa s.r.o.", "Čistiareň Bratislava"];
    fill(
      company(),
      byBytes.map((name, i) => ({ id: i + 1, name }) as Client),
    );
    renderForm({}, "sk");
    expect(selectView("client_id")).toEqual({
      offered: ["alfa s.r.o.", "Čistiareň Bratislava", "Chata s.r.o.", "Zeta a.s."],
      shown: "alfa s.r.o.",
    });
  });

  test("no clients: the invitation in place of the form", () => {
    fill(company(), []);
    const view = inStore(<InvoiceForm onSubmit={vi.fn()} />);
    expect(form()).toBeNull();
    expect(view.container.textContent).toBe(
      "You need to add at least one client before creating an invoice.",
    );
  });
});

describe("odd stored invoices", () => {
  test("an imported method and rate are kept unless another is picked", async () => {
    fill(company());
    const onSubmit = renderForm({
      invoice: stored({ payment_method: "Bank transfer", items: [item({ vat_rate: 15 })] }),
    });
    expect(selectView("payment_method")).toEqual({
      offered: ["Bank Transfer", "Cash", "Card"],
      shown: "Bank transfer",
    });
    expect(selectView("items.0.vat_rate")).toEqual({
      offered: ["0%", "5%", "19%", "23%"],
      shown: "15%",
    });
    await submit();
    expect(onSubmit.mock.calls[0][0]).toMatchObject({
      payment_method: "Bank transfer",
      items: [{ vat_rate: 15 }],
    });

    change("payment_method", "card");
    fireEvent.change(field("items.0.vat_rate"), { target: { value: "5" } });
    await submit();
    expect(onSubmit.mock.calls[1][0]).toMatchObject({
      payment_method: "card",
      items: [{ vat_rate: 5 }],
    });
  });

  test.each([
    { mode: "edited", isCopying: false },
    { mode: "copied", isCopying: true },
  ])(
    "$mode: stored amounts of more decimals stand as they are; typed ones are refused",
    async ({ isCopying }) => {
      fill(company());
      const items = [
        item({ quantity: 261, unit_price: 1602.195 }),
        item({ id: 2, quantity: 0.125, unit_price: 0.21837, sort_order: 1 }),
      ];
      const onSubmit = renderForm({ invoice: stored({ items }), isCopying }, "sk");
      expect(
        ["items.0.unit_price", "items.1.quantity", "items.1.unit_price"].map(
          (name) => field(name).value,
        ),
      ).toEqual([`1${NBSP}602,195`, "0,125", "0,21837"]);
      await submit();
      expect(onSubmit).toHaveBeenCalledTimes(1);
      expect(onSubmit.mock.calls[0][0].items).toMatchObject([
        { quantity: 261, unit_price: 1602.195 },
        { quantity: 0.125, unit_price: 0.21837 },
      ]);

      // Typed: the rule holds, also for a value another row has stored.
      change("items.1.unit_price", "0,21838");
      change("items.0.quantity", "0,125");
      await submit();
      expect(onSubmit).toHaveBeenCalledTimes(1);
      expect(messageUnder("items.1.unit_price")).toBe("Najviac dve desatinné miesta");
      expect(messageUnder("items.0.quantity")).toBe("Najviac dve desatinné miesta");
      expect(messageUnder("items.1.quantity")).toBeNull();

      // The stored value typed again is the stored value.
      change("items.1.unit_price", "0.21837");
      change("items.0.quantity", "261");
      await submit();
      expect(onSubmit).toHaveBeenCalledTimes(2);
    },
  );

  test("bad values open as text without breaking and are judged at submit", async () => {
    fill(company());
    const items = Array.from({ length: 100 }, (_, i) =>
      item({ id: i + 1, description: `Line ${i}`, unit: null, sort_order: i }),
    );
    items[0] = item({ description: HOSTILE, quantity: -2, unit: null });
    const onSubmit = renderForm({
      invoice: stored({
        issue_date: "2025-02-30",
        delivery_date: null,
        currency: "EURO",
        notes: HOSTILE,
        payment_method: null,
        items,
      }),
    });
    expect(rowCount()).toBe(100);
    expect(form().textContent).not.toContain("null");
    expect(form().querySelector("img")).toBeNull();
    expect(field("notes").value).toBe(HOSTILE);
    expect(field("items.0.description").value).toBe(HOSTILE);
    expect(selectView("client_id").shown).toBe(HOSTILE);
    expect(field("issue_date").value).toBe("");
    expect(field("items.1.unit").value).toBe("");
    // An amount in an unknown currency shows with the code as stored.
    expect(totalsText().at(-1)).toBe(`Total: 1${NBSP}193,10${NBSP}EURO`);

    await submit();
    expect(onSubmit).not.toHaveBeenCalled();
    expect(messageUnder("issue_date")).toBe("Issue date is required");
    expect(messageUnder("items.0.quantity")).toBe("Quantity must be greater than 0");
  });
});

describe("a long invoice", () => {
  const LONG = 2000;
  const longInvoice = (length = LONG) =>
    stored({
      items: Array.from({ length }, (_, i) =>
        item({ id: i + 1, description: `Row ${i + 1}`, unit_price: i + 1, sort_order: i }),
      ),
    });

  // Long enough to leave rows undrawn, short enough to draw them all in a test.
  const SHORTER = FIRST_ROWS + 250;
  // Drawing hundreds of rows in jsdom takes seconds on a busy machine.
  const SLOW = 60_000;

  /** An IntersectionObserver whose end of the rows comes near the view only when `near()` says so. */
  function lazyDrawing() {
    const observers: { callback: IntersectionObserverCallback; live: boolean }[] = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        entry = { callback: (() => {}) as IntersectionObserverCallback, live: true };
        constructor(callback: IntersectionObserverCallback) {
          this.entry.callback = callback;
          observers.push(this.entry);
        }
        observe() {}
        disconnect() {
          this.entry.live = false;
        }
      },
    );
    return {
      near: () =>
        act(() => {
          for (const o of observers.filter((entry) => entry.live)) {
            o.callback([{ isIntersecting: true } as IntersectionObserverEntry], o as never);
          }
        }),
    };
  }

  test(
    "draws its first rows, more as the end nears the view, and saves every row with the totals of all",
    async () => {
      const view = lazyDrawing();
      fill(company({ is_vat_payer: true }));
      const onSubmit = renderForm({ invoice: longInvoice() });
      expect(rowCount()).toBe(FIRST_ROWS);
      // Σ 1..2000 = 2,001,000 without VAT; the total counts the rows not drawn.
      expect(totalsText()).toContain(`Total: ${eur(`2${NBSP}461${NBSP}230,00`)}`);
      view.near();
      expect(rowCount()).toBe(FIRST_ROWS + MORE_ROWS);
      expect(field("items.249.description").value).toBe("Row 250");

      await submit();
      expect(onSubmit).toHaveBeenCalledTimes(1);
      const saved = onSubmit.mock.calls[0][0].items as {
        description: string;
        unit_price: number;
      }[];
      expect(saved).toHaveLength(LONG);
      expect(saved[LONG - 1]).toMatchObject({ description: `Row ${LONG}`, unit_price: LONG });
    },
    SLOW,
  );

  test(
    "a new row is drawn at once, with every row above it",
    async () => {
      lazyDrawing();
      fill(company());
      renderForm({ invoice: longInvoice(SHORTER) });
      // By its text: a search by role reads every row's buttons.
      const add = [...form().querySelectorAll("button")].find((b) =>
        b.textContent?.includes("Add Item"),
      );
      fireEvent.click(add!);
      expect(rowCount()).toBe(SHORTER + 1);
      expect(field(`items.${SHORTER}.description`).value).toBe("");
    },
    SLOW,
  );

  test.each([
    {
      name: "only in a row not drawn: that row is drawn and its first field in error focused",
      rows: { 249: { quantity: 0 } },
      focused: "items.249.quantity",
      drawn: 250,
    },
    {
      name: "in two rows not drawn: the earlier one, at its first field in error",
      rows: { 279: { description: "" }, 249: { unit_price: -1, description: "" } },
      focused: "items.249.description",
      drawn: 250,
    },
    {
      name: "in a drawn row too: the drawn row, as before",
      rows: { 9: { unit_price: -1 }, 249: { quantity: 0 } },
      focused: "items.9.unit_price",
      drawn: FIRST_ROWS,
    },
    {
      name: "in a date above the rows too: the date",
      header: { issue_date: "" },
      rows: { 249: { quantity: 0 } },
      focused: "issue_date",
      drawn: FIRST_ROWS,
    },
  ])(
    "a message $name",
    async ({ header, rows, focused, drawn }) => {
      lazyDrawing();
      fill(company());
      const invoice = longInvoice(SHORTER);
      for (const [at, fields] of Object.entries(rows))
        Object.assign(invoice.items[Number(at)], fields);
      const onSubmit = renderForm({ invoice: { ...invoice, ...header } });
      await submit();
      expect(onSubmit).not.toHaveBeenCalled();
      expect(rowCount()).toBe(drawn);
      expect(document.activeElement).toBe(field(focused));
      expect(messageUnder(focused)).not.toBeNull();
    },
    SLOW,
  );
});
