// @vitest-environment jsdom
import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { appStateOf, createAppStore, type AppState, type AppStore } from "../shell/store";
import { renderPage } from "../shell/testing/renderPage";
import { invoiceRecord } from "../storage/testing/records";
import type { Client, Company, Invoice } from "../storage/types";
import { Dashboard } from "./Dashboard";

const NBSP = "\u00a0";

beforeEach(() => {
  appStore = createAppStore();
});
afterEach(cleanup);

let nextId = 1;
function invoice(fields: Partial<Invoice>): Invoice {
  const id = nextId++;
  return invoiceRecord(id, {
    invoice_number: `2026${String(id).padStart(4, "0")}`,
    subtotal: 0,
    vat_amount: 0,
    total: 100,
    ...fields,
  });
}

const client = (id: number) => ({ id, name: `Client ${id}` }) as Client;
const company = (locale: "sk" | "cz") => ({ id: 1, name: "Firma", locale }) as Company;

let appStore: AppStore;

function store(): AppState {
  return appStateOf(appStore);
}

function fill(fields: { invoices?: Invoice[]; clients?: Client[]; company?: Company | null }) {
  const s = store();
  act(() => {
    if (fields.company !== undefined) s.setCompany(fields.company);
    if (fields.clients) s.setClients(fields.clients);
    if (fields.invoices) s.setInvoices(fields.invoices);
  });
}

/** Draws inside this test's own store, in `language` (Slovak when left out). */
function renderDashboard(language?: string) {
  const navigateTo = vi.fn();
  const view = renderPage(<Dashboard navigateTo={navigateTo} />, {
    store: appStore,
    language,
    showNotices: false,
  });
  const cards = () => Array.from(view.container.querySelectorAll<HTMLElement>(".dashboard-figure"));
  const values = () =>
    cards().map((card) => card.querySelector<HTMLElement>(".dashboard-figure-value")!);
  const revenue = () =>
    Array.from(values()[3].querySelectorAll(".dashboard-revenue")).map((e) => e.textContent);
  const rows = () => Array.from(view.container.querySelectorAll<HTMLTableRowElement>("tbody tr"));
  return { ...view, navigateTo, cards, values, revenue, rows };
}

describe("figures", () => {
  test("an empty store (before the first load) shows zeros, zero money and no table, then redraws when filled", () => {
    const d = renderDashboard();
    expect(d.container.querySelector("h4")?.textContent).toBe("Nástenka");
    expect(d.values().map((v) => v.textContent)).toEqual(["0", "0", "0", `0,00${NBSP}€`]);
    expect(d.container.querySelector("table")).toBeNull();
    expect(d.container.querySelector(".card-title")?.textContent).toBe("Posledné faktúry");
    expect(d.getByText(/^Zatiaľ žiadne faktúry/).tagName).toBe("P");

    fill({
      company: company("sk"),
      clients: [client(1), client(2)],
      invoices: [
        invoice({ status: "draft", total: 1000 }),
        invoice({ status: "sent", total: 200 }),
        invoice({ status: "paid", total: 1234.5 }),
        invoice({ status: "cancelled", total: 50 }),
        invoice({ status: "sent", total: 7 }),
        invoice({ status: "paid", total: 0.25 }),
      ],
    });
    // Draft and cancelled count in the first figure only, sent in the first
    // and the unpaid one, paid in the first and the revenue.
    expect(d.values().map((v) => v.textContent)).toEqual(["6", "2", "2", `1${NBSP}234,75${NBSP}€`]);
    expect(d.container.querySelector("table")).not.toBeNull();
  });

  test.each([
    { name: "no company: Slovak form, euro", locale: null, paid: [], want: [`0,00${NBSP}€`] },
    { name: "Czech company, nothing paid", locale: "cz", paid: [], want: [`0,00${NBSP}Kč`] },
    {
      name: "0.1 + 0.2 is rounded for display only",
      locale: "sk",
      paid: [{ total: 0.1 }, { total: 0.2 }],
      want: [`0,30${NBSP}€`],
    },
    {
      name: "a Czech company's crowns are written as crowns",
      locale: "cz",
      paid: [{ total: 1500, currency: "CZK" }],
      want: [`1${NBSP}500,00${NBSP}Kč`],
    },
    {
      name: "currencies are summed apart, the company's own first, the others as they appear",
      locale: "sk",
      paid: [
        { total: 10, currency: "CZK" },
        { total: 7, currency: "USD" },
        { total: 1.5 },
        { total: 20, currency: "CZK" },
        { total: 2.25 },
      ],
      want: [`3,75${NBSP}€`, `30,00${NBSP}CZK`, `7,00${NBSP}USD`],
    },
    {
      name: "a damaged code is shown as stored, a non-number total is left out",
      locale: "sk",
      paid: [{ total: 5, currency: "EURO" }, { total: "abc" as unknown as number }, { total: 1 }],
      want: [`1,00${NBSP}€`, `5,00${NBSP}EURO`],
    },
    {
      name: "a billion in three currencies keeps a line each",
      locale: "sk",
      paid: [
        { total: 999_999_999.99, currency: "CZK" },
        { total: 1_000_000_000 },
        { total: 12.5, currency: "USD" },
      ],
      want: [
        `1${NBSP}000${NBSP}000${NBSP}000,00${NBSP}€`,
        `999${NBSP}999${NBSP}999,99${NBSP}CZK`,
        `12,50${NBSP}USD`,
      ],
    },
  ] satisfies {
    name: string;
    locale: "sk" | "cz" | null;
    paid: Partial<Invoice>[];
    want: string[];
  }[])("revenue: $name", ({ locale, paid, want }) => {
    fill({
      company: locale === null ? null : company(locale),
      invoices: [
        ...paid.map((fields) => invoice({ ...fields, status: "paid" })),
        invoice({ status: "sent", total: 999 }),
      ],
    });
    const d = renderDashboard();
    expect(d.revenue()).toEqual(want);
    // The style sheet sizes the type by the longest line, so that it fits the card.
    expect(d.values()[3].style.getPropertyValue("--figure-chars")).toBe(
      String(Math.max(...want.map((line) => line.length))),
    );
  });

  test("cards in their order, with their icons and colours; only the first three look clickable", () => {
    const d = renderDashboard();
    const cards = d.cards();
    expect(cards.map((c) => c.querySelector("p.grey-text")?.textContent)).toEqual([
      "Počet faktúr",
      "Počet klientov",
      "Nezaplatené",
      "Celkový príjem",
    ]);
    expect(cards.map((c) => c.querySelector("i.material-icons")?.textContent)).toEqual([
      "description",
      "people",
      "schedule",
      "attach_money",
    ]);
    for (const [i, colour] of ["blue", "green", "orange", "purple"].entries()) {
      expect(cards[i].querySelector(`.p-3.${colour}.lighten-4.rounded-lg`)).not.toBeNull();
      expect(cards[i].querySelector(`i.${colour}-text.text-darken-2`)).not.toBeNull();
    }
    expect(cards.map((c) => [c.classList.contains("hoverable"), c.style.cursor])).toEqual([
      [true, "pointer"],
      [true, "pointer"],
      [true, "pointer"],
      [false, ""],
    ]);
    // The counts keep the figure's size; the revenue's type follows its card's width.
    expect(d.values().map((v) => v.classList.contains("dashboard-revenue-value"))).toEqual([
      false,
      false,
      false,
      true,
    ]);
  });
});

describe("navigation", () => {
  test("each card opens its list and sets or clears the invoice filter; revenue does nothing", () => {
    const d = renderDashboard();
    const [all, clients, unpaid, revenue] = d.cards();
    const filter = () => store().invoiceFilter;

    fireEvent.click(unpaid);
    expect(d.navigateTo).toHaveBeenLastCalledWith("invoices");
    expect(filter()).toBe("sent");

    // The client list leaves the filter as it was.
    fireEvent.click(clients);
    expect(d.navigateTo).toHaveBeenLastCalledWith("clients");
    expect(filter()).toBe("sent");

    fireEvent.click(all);
    expect(d.navigateTo).toHaveBeenLastCalledWith("invoices");
    expect(filter()).toBeNull();

    d.navigateTo.mockClear();
    const { setInvoiceFilter } = store();
    act(() => setInvoiceFilter("paid"));
    fireEvent.click(revenue);
    expect(d.navigateTo).not.toHaveBeenCalled();
    expect(filter()).toBe("paid");
  });
});

describe("keyboard", () => {
  test("the figures that open a list and the recent rows are links Tab reaches and Enter or Space follows", () => {
    const list = [invoice({}), invoice({})];
    fill({ company: company("sk"), invoices: list });
    const d = renderDashboard();
    const stops = [...d.cards(), ...d.rows()].map((e) => [e.getAttribute("role"), e.tabIndex]);
    expect(stops).toEqual([
      ["link", 0],
      ["link", 0],
      ["link", 0],
      [null, -1],
      ["link", 0],
      ["link", 0],
    ]);
    const [, clients, unpaid, revenue] = d.cards();
    fireEvent.keyDown(unpaid, { key: "Enter" });
    expect(d.navigateTo).toHaveBeenLastCalledWith("invoices");
    expect(store().invoiceFilter).toBe("sent");
    fireEvent.keyDown(clients, { key: " " });
    expect(d.navigateTo).toHaveBeenLastCalledWith("clients");
    fireEvent.keyDown(d.rows()[1], { key: "Enter" });
    expect(d.navigateTo).toHaveBeenLastCalledWith("invoice-detail", list[1].id);
    // Other keys, and keys on the figure without a list, do nothing.
    d.navigateTo.mockClear();
    fireEvent.keyDown(d.rows()[0], { key: "a" });
    fireEvent.keyDown(revenue, { key: "Enter" });
    expect(d.navigateTo).not.toHaveBeenCalled();
  });
});

describe("recent invoices", () => {
  test("the first five of the store's list, each cell as text, a row opening its invoice", async () => {
    const list = [
      invoice({
        invoice_number: "<b>F6</b>",
        issue_date: "2026-02-28",
        total: 12.5,
        status: "paid",
      }),
      invoice({ currency: "CZK", total: 1500, status: "sent", issue_date: "2026-02-27" }),
      invoice({ currency: "usd", total: 3, status: "cancelled" }),
      invoice({ issue_date: "not a date", currency: "EURO", total: 2 }),
      invoice({ status: "draft" }),
      invoice({ invoice_number: "OLDEST" }),
    ];
    fill({ company: company("cz"), invoices: list });
    const d = renderDashboard("en");
    expect(d.container.querySelector("table")?.className).toBe("striped highlight list-table");
    const headers = Array.from(d.container.querySelectorAll("th")).map((th) => th.textContent);
    expect(headers).toEqual(["Invoice Number", "Issue Date", "Total", "Status"]);
    const rows = d.rows();
    // Narrow windows show each row as a card of values labelled by their column's header.
    for (const row of rows)
      expect(Array.from(row.cells).map((cell) => cell.dataset.label)).toEqual(headers);
    expect(rows.map((row) => Array.from(row.cells).map((cell) => cell.textContent))).toEqual([
      // Money in the company's country form (Czech), in the invoice's own currency.
      ["<b>F6</b>", "28.02.2026", `12,50${NBSP}€`, "Paid"],
      [list[1].invoice_number, "27.02.2026", `1${NBSP}500,00${NBSP}Kč`, "Sent"],
      [list[2].invoice_number, "01.03.2026", `3,00${NBSP}US$`, "Cancelled"],
      [list[3].invoice_number, "not a date", `2,00${NBSP}EURO`, "Draft"],
      [list[4].invoice_number, "01.03.2026", `100,00${NBSP}€`, "Draft"],
    ]);
    expect(rows[0].querySelector("b")).toBeNull();
    expect(rows[0].querySelector(".badge.green")).not.toBeNull();

    fireEvent.click(rows[1].cells[2]);
    expect(d.navigateTo).toHaveBeenCalledWith("invoice-detail", list[1].id);
  });
});

describe("counts", () => {
  test.each([
    ["sk", ["10\u00a0010", "1\u00a0003", "2\u00a0500"]],
    ["cz", ["10\u00a0010", "1\u00a0003", "2\u00a0500"]],
    ["en", ["10,010", "1,003", "2,500"]],
  ])("in %s are grouped as the interface writes numbers", (language, want) => {
    act(() =>
      store().setDashboardSummary({
        locale: "sk",
        totalInvoices: 10_010,
        totalClients: 1_003,
        unpaidInvoices: 2_500,
        paidByCurrency: [{ currency: "EUR", amount: 16_516_418.81 }],
        recentInvoices: [],
      }),
    );
    const d = renderDashboard(language);
    expect(d.values().map((v) => v.textContent)).toEqual([
      ...want,
      `16${NBSP}516${NBSP}418,81${NBSP}€`,
    ]);
  });
});

describe("drawn from the start-up's summary", () => {
  test("shows what the lists show, and follows the lists once the summary is cleared", () => {
    const list = [
      invoice({ currency: "CZK", total: 1500, status: "paid" }),
      invoice({ total: 0.1, status: "paid" }),
      invoice({ total: 0.2, status: "paid" }),
      invoice({ status: "sent" }),
      invoice({ status: "draft" }),
      invoice({ invoice_number: "OLDEST", status: "cancelled" }),
    ];
    fill({ company: company("sk"), clients: [client(1), client(2)], invoices: list });
    const fromLists = renderDashboard();
    const shown = (d: ReturnType<typeof renderDashboard>) => ({
      values: d.values().map((v) => v.textContent),
      rows: d.rows().map((row) => Array.from(row.cells).map((cell) => cell.textContent)),
    });
    const expected = shown(fromLists);
    cleanup();

    appStore = createAppStore();
    act(() =>
      store().setDashboardSummary({
        locale: "sk",
        totalInvoices: 6,
        totalClients: 2,
        unpaidInvoices: 1,
        paidByCurrency: [
          { currency: "CZK", amount: 1500 },
          { currency: "EUR", amount: 0.30000000000000004 },
        ],
        recentInvoices: list.slice(0, 5),
      }),
    );
    const fromSummary = renderDashboard();
    expect(shown(fromSummary)).toEqual(expected);
    expect(expected.rows).toHaveLength(5);

    // The lists arrive and the summary is dropped: the figures are the lists' own.
    fill({ company: company("sk"), clients: [client(1)], invoices: list.slice(0, 1) });
    act(() => store().setDashboardSummary(null));
    expect(fromSummary.values().map((v) => v.textContent)[0]).toBe("1");
  });
});
