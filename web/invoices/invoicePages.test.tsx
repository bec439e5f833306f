// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createTranslations, type Translations } from "../shell/i18n";
import { createNotices, type Notices } from "../shell/notify";
import { appStateOf, createAppStore, type AppStore } from "../shell/store";
import { renderPage } from "../shell/testing/renderPage";
import type { AppStorage } from "../storage/storage";
import { clientRecord, companyRecord, invoiceRecord, itemRecord } from "../storage/testing/records";
import type { Client, Company, Invoice, InvoiceItem, InvoiceWithItems } from "../storage/types";
import type { ReadAhead } from "../lib/navigation";
import { InvoiceDetailPage } from "./InvoiceDetailPage";
import { InvoiceListPage } from "./InvoiceListPage";
import { FIRST_ROWS, MORE_ROWS } from "./lazyRows";
import { ROW_ESTIMATE, ROWS_BEYOND_VIEW } from "./windowRows";

const NBSP = "\u00a0";
const HOSTILE = '<img src=x onerror="alert(1)"><b>Ščťž</b>';
const PDF_URL = "data:application/pdf;base64,JVBERi0=";

const client = clientRecord;
const header = invoiceRecord;
const item = itemRecord;

const full = (invoice: Invoice, items: InvoiceItem[] = [item(1)]): InvoiceWithItems => ({
  ...invoice,
  items,
  client: client(invoice.client_id),
});

const company = (fields: Partial<Company> = {}) => companyRecord({ name: "Firma", ...fields });

/**
 * The storage operations the invoice pages call, over a small table of
 * invoices; the marks change the rows as the database would.
 */
function fakeStorage(rows: InvoiceWithItems[]) {
  const table = new Map(rows.map((row) => [row.id, row]));
  const fake = {
    getInvoices: vi.fn(async (): Promise<Invoice[]> => [...table.values()]),
    getInvoiceWithItems: vi.fn(async (id: number) => table.get(id) ?? null),
    deleteInvoice: vi.fn(async (id: number) => {
      table.delete(id);
    }),
    markInvoiceAsPaid: vi.fn(async (id: number, date?: string) => {
      table.set(id, { ...table.get(id)!, status: "paid", payment_date: date ?? "2026-04-02" });
    }),
    markInvoiceAsUnpaid: vi.fn(async (id: number) => {
      table.set(id, { ...table.get(id)!, status: "sent", payment_date: null });
    }),
  };
  return { fake, storage: fake as unknown as AppStorage };
}

let appStore: AppStore;
let notify: Notices;
let translations: Translations;
const store = () => appStateOf(appStore);

function fillStore(fields: {
  invoices?: Invoice[];
  clients?: Client[];
  company?: Company | null;
  filter?: Invoice["status"] | null;
}) {
  const s = store();
  act(() => {
    if (fields.company !== undefined) s.setCompany(fields.company);
    if (fields.clients) s.setClients(fields.clients);
    if (fields.invoices) s.setInvoices(fields.invoices);
    if (fields.filter !== undefined) s.setInvoiceFilter(fields.filter);
  });
}

const notices = () => [...document.querySelectorAll(".notice-message")].map((n) => n.textContent);
const rows = () => [...document.querySelectorAll<HTMLTableRowElement>("tbody tr")];
const cells = () => rows().map((row) => [...row.cells].slice(0, 5).map((cell) => cell.textContent));
const frame = () => document.querySelector<HTMLIFrameElement>(".pdf-preview-overlay iframe");

/** A preview builder whose answer the test gives when it likes. */
function pendingPreview() {
  let answer: (url: string) => void = () => {};
  let fail: (error: unknown) => void = () => {};
  const build = vi.fn(
    () =>
      new Promise<string>((resolve, reject) => {
        answer = resolve;
        fail = reject;
      }),
  );
  return {
    build,
    answer: (url: string) => act(async () => answer(url)),
    fail: (error: unknown) => act(async () => fail(error)),
  };
}

/** IntersectionObservers that report the end of the rows near the view only when a test fires them. */
function stubObservers() {
  const observers: { fire: () => void; disconnected: boolean }[] = [];
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      disconnected = false;
      constructor(private callback: IntersectionObserverCallback) {
        observers.push(this);
      }
      fire() {
        this.callback([{ isIntersecting: true } as IntersectionObserverEntry], this as never);
      }
      observe() {}
      disconnect() {
        this.disconnected = true;
      }
    },
  );
  return observers;
}

beforeEach(() => {
  appStore = createAppStore();
  notify = createNotices();
  translations = createTranslations({ language: "en" });
  vi.spyOn(console, "error").mockImplementation(() => {});
  // The list puts the window where its rows are; the test's document has no scrolling.
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  act(() => notify.dismiss());
  window.scrollY = 0;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("invoice list", () => {
  const invoices = [
    header(1, { status: "sent", invoice_number: HOSTILE }),
    header(2, { status: "paid", client_id: 99, currency: "CZK", total: 1500 }),
    header(3, { status: "sent", currency: "X!", total: 12.5, issue_date: "2026-02-31" }),
  ];

  function renderList(storage: AppStorage, buildPreviewUrl = vi.fn(async () => PDF_URL)) {
    const navigateTo = vi.fn();
    renderPage(
      <InvoiceListPage
        navigateTo={navigateTo}
        buildPreviewUrl={buildPreviewUrl}
        importControl={<span className="import-slot" />}
      />,
      { storage, store: appStore, notices: notify, translations },
    );
    return { navigateTo, buildPreviewUrl };
  }

  test("rows as text: client names by id, money by the company's country in each currency, odd values as stored", () => {
    fillStore({ invoices, clients: [client(1, { name: HOSTILE })], company: company() });
    renderList(fakeStorage([]).storage);
    expect(cells()).toEqual([
      [HOSTILE, HOSTILE, "01.03.2026", `123,00${NBSP}€`, "Sent"],
      ["INV-0002", "", "01.03.2026", `1${NBSP}500,00${NBSP}CZK`, "Paid"],
      ["INV-0003", HOSTILE, "2026-02-31", `12,50${NBSP}X!`, "Sent"],
    ]);
    expect(document.querySelector("tbody img")).toBeNull();
    expect(document.querySelector(".col.right-align .import-slot")).not.toBeNull();
    // Narrow windows show each row as a card of values labelled by their column's header.
    const headers = [...document.querySelectorAll("thead th")].map((th) => th.textContent);
    for (const row of document.querySelectorAll("tbody tr"))
      expect([...row.querySelectorAll("td")].map((td) => td.dataset.label)).toEqual(headers);
  });

  test("the filter chip narrows the rows until it is closed; the empty texts", async () => {
    const { storage } = fakeStorage([]);
    fillStore({ invoices, filter: "sent" });
    renderList(storage);
    const chip = () => document.querySelector(".chip");
    expect(chip()?.textContent).toBe("Unpaidclose");
    expect(rows().map((row) => row.cells[0].textContent)).toEqual([HOSTILE, "INV-0003"]);
    fireEvent.click(within(chip() as HTMLElement).getByRole("button"));
    expect(store().invoiceFilter).toBeNull();
    expect(chip()).toBeNull();
    expect(rows()).toHaveLength(3);

    const empty = () => document.querySelector(".card p")?.textContent;
    fillStore({ invoices: [], filter: "sent" });
    expect(empty()).toBe("No unpaid invoices found.");
    fillStore({ filter: "cancelled" });
    await act(() => translations.changeLanguage("sk"));
    expect(chip()?.textContent).toBe("Zrušenéclose");
    expect(empty()).toBe("No cancelled invoices found.");
    fillStore({ filter: null });
    expect(empty()).toMatch(/^Zatiaľ žiadne faktúry/);
    expect(document.querySelector("table")).toBeNull();
  });

  test("a row opens its detail page, but not from its actions cell; edit, new and back", () => {
    fillStore({ invoices });
    const { navigateTo } = renderList(fakeStorage([]).storage);
    const second = rows()[1];
    fireEvent.click(second.cells[1]);
    expect(navigateTo).toHaveBeenLastCalledWith("invoice-detail", 2);
    navigateTo.mockClear();
    fireEvent.click(second.cells[5]);
    expect(navigateTo).not.toHaveBeenCalled();
    for (const [name, call] of [
      ["Details", ["invoice-detail", 2]],
      ["Edit", ["invoice-edit", 2]],
    ] as const) {
      fireEvent.click(within(second).getByRole("button", { name }));
      expect(navigateTo).toHaveBeenLastCalledWith(...call);
    }
    expect(navigateTo).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole("button", { name: /New Invoice/ }));
    expect(navigateTo).toHaveBeenLastCalledWith("invoice-edit");
    fireEvent.click(screen.getByRole("button", { name: /Back/ }));
    expect(navigateTo).toHaveBeenLastCalledWith("dashboard");
  });

  test("delete: cancel keeps it; confirm deletes, reads the list back and closes", async () => {
    const { fake, storage } = fakeStorage(invoices.map((row) => full(row)));
    fillStore({ invoices });
    renderList(storage);
    const askToDelete = () =>
      fireEvent.click(within(rows()[1]).getByRole("button", { name: "Delete" }));
    askToDelete();
    const dialog = () => screen.queryByRole("dialog");
    expect(dialog()?.textContent).toContain("Are you sure you want to delete this invoice?");
    expect(dialog()?.querySelector("strong")?.textContent).toBe("INV-0002");
    fireEvent.click(within(dialog()!).getByText("Cancel"));
    expect(dialog()).toBeNull();
    askToDelete();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(dialog()).toBeNull();
    expect(fake.deleteInvoice).not.toHaveBeenCalled();

    askToDelete();
    fireEvent.click(within(dialog()!).getByRole("button", { name: "Delete" }));
    await act(async () => {});
    expect(fake.deleteInvoice).toHaveBeenCalledExactlyOnceWith(2);
    expect(dialog()).toBeNull();
    expect(notices()).toEqual(["Invoice deleted successfully"]);
    expect(store().invoices.map((row) => row.id)).toEqual([1, 3]);
    expect(rows()).toHaveLength(2);
  });

  test.each([
    {
      name: "a host refusal shows the fallback",
      error: "FOREIGN KEY constraint failed",
      notice: "Failed to delete invoice. Please try again.",
    },
    { name: "an Error shows its message", error: new Error("disk full"), notice: "disk full" },
  ])(
    "a failed delete keeps the dialog open on the same invoice: $name",
    async ({ error, notice }) => {
      const { fake, storage } = fakeStorage([]);
      fake.deleteInvoice.mockRejectedValue(error);
      fillStore({ invoices });
      renderList(storage);
      fireEvent.click(within(rows()[0]).getByRole("button", { name: "Delete" }));
      fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
      await act(async () => {});
      expect(notices()).toEqual([notice]);
      expect(screen.getByRole("dialog").querySelector("strong")?.textContent).toBe(HOSTILE);
      expect(fake.getInvoices).not.toHaveBeenCalled();
      expect(rows()).toHaveLength(3);
    },
  );

  test.each([
    { name: "found", read: "found", notice: [], copied: true },
    { name: "gone", read: null, notice: ["Failed to load invoice data"], copied: false },
    {
      name: "a failed read",
      read: new Error("boom"),
      notice: ["Failed to copy invoice. Please try again."],
      copied: false,
    },
  ])("copy: $name", async ({ read, notice, copied }) => {
    const source = full(invoices[0]);
    const { fake, storage } = fakeStorage([source]);
    if (read === null) fake.getInvoiceWithItems.mockResolvedValue(null);
    if (read instanceof Error) fake.getInvoiceWithItems.mockRejectedValue(read);
    fillStore({ invoices });
    const { navigateTo } = renderList(storage);
    fireEvent.click(within(rows()[0]).getByRole("button", { name: "Copy to new invoice" }));
    await act(async () => {});
    expect(notices()).toEqual(notice);
    expect(store().invoiceToCopy).toEqual(copied ? source : null);
    if (copied) expect(navigateTo).toHaveBeenCalledExactlyOnceWith("invoice-edit");
    else expect(navigateTo).not.toHaveBeenCalled();
  });

  test("preview: every preview button waits while one is prepared; the overlay closes from its layer only", async () => {
    const { storage } = fakeStorage(invoices.map((row) => full(row)));
    fillStore({ invoices, company: company() });
    const preview = pendingPreview();
    renderList(storage, preview.build);
    const previewButtons = () => screen.getAllByRole("button", { name: "PDF Preview" });
    fireEvent.click(previewButtons()[2]);
    fireEvent.click(previewButtons()[2]);
    await act(async () => {});
    expect(preview.build).toHaveBeenCalledExactlyOnceWith(full(invoices[2]), company(), notify);
    expect(previewButtons().map((b) => (b as HTMLButtonElement).disabled)).toEqual([
      true,
      true,
      true,
    ]);
    await preview.answer(PDF_URL);
    expect(previewButtons().every((b) => !(b as HTMLButtonElement).disabled)).toBe(true);
    expect(frame()?.getAttribute("src")).toBe(PDF_URL);
    expect(frame()?.title).toBe("PDF Preview");
    expect(document.querySelector(".pdf-preview-overlay h5")?.textContent).toBe("PDF Preview");

    fireEvent.click(document.querySelector(".pdf-preview-frame")!);
    expect(frame()).not.toBeNull();
    fireEvent.click(document.querySelector(".pdf-preview-overlay")!);
    expect(frame()).toBeNull();
  });

  test.each([
    { name: "no company: nothing", company: null, read: "found", error: null, notice: [] },
    { name: "gone", company: company(), read: null, error: null, notice: ["Invoice not found"] },
    {
      name: "an Error",
      company: company(),
      read: "found",
      error: new Error("Layout failed"),
      notice: ["Layout failed"],
    },
    {
      name: "a host string",
      company: company(),
      read: "found",
      error: "refused",
      notice: ["Failed to generate PDF preview. Please try again."],
    },
  ])("preview failure: $name", async ({ company: loaded, read, error, notice }) => {
    const { fake, storage } = fakeStorage(invoices.map((row) => full(row)));
    if (read === null) fake.getInvoiceWithItems.mockResolvedValue(null);
    fillStore({ invoices, company: loaded });
    const build = vi.fn(async () => (error === null ? PDF_URL : Promise.reject(error)));
    renderList(storage, build);
    fireEvent.click(screen.getAllByRole("button", { name: "PDF Preview" })[0]);
    await act(async () => {});
    expect(notices()).toEqual(notice);
    expect(frame()).toBeNull();
    if (!loaded) expect(fake.getInvoiceWithItems).not.toHaveBeenCalled();
    expect(
      (screen.getAllByRole("button", { name: "PDF Preview" })[0] as HTMLButtonElement).disabled,
    ).toBe(false);
  });

  test("a long list draws the rows in view and near it, the rest as they are scrolled to, and keeps its height and stripes", () => {
    const total = 1000;
    fillStore({ invoices: Array.from({ length: total }, (_, i) => header(i + 1)) });
    renderList(fakeStorage([]).storage);
    const drawn = () => [...document.querySelectorAll<HTMLTableRowElement>(".invoice-row")];
    const numbers = () => drawn().map((row) => row.cells[0].textContent);
    const gaps = () =>
      [...document.querySelectorAll<HTMLElement>("tbody .list-gap td")].map((td) =>
        parseFloat(td.style.height),
      );
    // The test's document lays nothing out: every row keeps its estimated height.
    const inView = Math.ceil(window.innerHeight / ROW_ESTIMATE);
    const scrollTo = (y: number) => {
      window.scrollY = y;
      fireEvent.scroll(window);
    };

    for (const y of [0, 300 * ROW_ESTIMATE + 10, 301 * ROW_ESTIMATE, total * ROW_ESTIMATE]) {
      scrollTo(y);
      const first = Math.floor(y / ROW_ESTIMATE);
      expect(drawn().length).toBeGreaterThanOrEqual(Math.min(inView, total - first));
      expect(drawn().length).toBeLessThanOrEqual(inView + 2 * ROWS_BEYOND_VIEW + 2);
      const firstShown = `INV-${String(Math.min(first, total - 1) + 1).padStart(4, "0")}`;
      expect(numbers()).toContain(firstShown);
      // The rows not drawn keep their place: the table is as tall as every row.
      expect(gaps().reduce((sum, h) => sum + h, 0) + drawn().length * ROW_ESTIMATE).toBe(
        total * ROW_ESTIMATE,
      );
      // Each drawn row is odd or even among the table's rows as in the whole list.
      const row = drawn()[0];
      const index = Number(row.dataset.index);
      expect([...row.parentElement!.children].indexOf(row) % 2).toBe(index % 2);
    }
    expect(numbers().at(-1)).toBe(`INV-${total}`);
  });
});

describe("invoice detail page", () => {
  function renderDetail(
    storage: AppStorage,
    id: number | null,
    extra: {
      buildPreviewUrl?: () => Promise<string>;
      exportCard?: (i: InvoiceWithItems) => ReactNode;
      readAhead?: ReadAhead;
    } = {},
  ) {
    const navigateTo = vi.fn();
    const buildPreviewUrl = extra.buildPreviewUrl ?? vi.fn(async () => PDF_URL);
    renderPage(
      <InvoiceDetailPage
        id={id}
        navigateTo={navigateTo}
        buildPreviewUrl={buildPreviewUrl}
        exportCard={extra.exportCard}
        readAhead={extra.readAhead}
      />,
      { storage, store: appStore, notices: notify, translations },
    );
    return { navigateTo, buildPreviewUrl };
  }
  const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
  const paragraphs = (selector: string) =>
    [...document.querySelectorAll(`${selector} p`)].map((p) => p.textContent);

  test("loading, then the cards: client, dates, items, totals and notes as text", async () => {
    const invoice = {
      ...full(header(1, { notes: HOSTILE, total: 120.5, subtotal: 98, vat_amount: 22.5 }), [
        item(1, {
          description: HOSTILE,
          quantity: 1.5,
          unit: "ks",
          unit_price: 80.333,
          line_total: 120.4995,
        }),
        item(2, { quantity: -2, unit: null, unit_price: 1e6, line_total: -2e6 }),
      ]),
      client: client(1, { name: HOSTILE, email: "a@b.sk", address: "Hlavná 1" }),
    };
    const { storage } = fakeStorage([invoice]);
    fillStore({ company: company() });
    renderDetail(storage, 1);
    expect(
      document.querySelector(".preloader-wrapper.big.active .spinner-layer.spinner-blue-only"),
    ).not.toBeNull();
    expect(text("main, body p")).toBe("Loading invoice...");
    await act(async () => {});

    expect(text("h4")).toBe("Invoice Number INV-0001");
    expect(paragraphs(".invoice-information-card")).toEqual([
      "Client",
      HOSTILE,
      "a@b.sk",
      "Hlavná 1",
      "Issue Date",
      "01.03.2026",
      "Due Date",
      "15.03.2026",
      "Delivery Date",
      "01.03.2026",
    ]);
    expect(cells()).toEqual([
      [HOSTILE, "1.5 ks", "80.333", "120.50"],
      ["Item 2", "-2", "1000000.00", "-2000000.00"],
    ]);
    expect(paragraphs(".invoice-totals-card")).toEqual(["Subtotal: 98.00 EUR", "VAT: 22.50 EUR"]);
    expect(text(".invoice-total")).toBe("Total: 120.50 EUR");
    expect(text(".invoice-notes-card p")).toBe(HOSTILE);
    expect(document.querySelector(".invoice-isdoc-card")).toBeNull();
    expect(document.querySelector("main img, .card img")).toBeNull();
  });

  test("a long invoice draws its first item rows, the rest as the end nears the view, and the stored totals", async () => {
    const observers = stubObservers();
    const count = FIRST_ROWS + MORE_ROWS + 50;
    const items = Array.from({ length: count }, (_, i) => item(i + 1));
    const { storage } = fakeStorage([full(header(1, { total: 4321 }), items)]);
    renderDetail(storage, 1);
    await act(async () => {});
    const live = () => observers.filter((o) => !o.disconnected);
    expect(rows()).toHaveLength(FIRST_ROWS);
    expect(text(".invoice-total")).toBe("Total: 4321.00 EUR");
    act(() => live()[0].fire());
    expect(rows()).toHaveLength(FIRST_ROWS + MORE_ROWS);
    act(() => live()[0].fire());
    expect(rows()).toHaveLength(count);
    expect(rows().at(-1)?.cells[0].textContent).toBe(`Item ${count}`);
    expect(live()).toEqual([]);
  });

  test("a company that is no VAT payer shows only the total and the note", async () => {
    const { storage } = fakeStorage([full(header(1, { total: 120.5, currency: "CZK" }))]);
    fillStore({ company: company({ is_vat_payer: false }) });
    renderDetail(storage, 1);
    await act(async () => {});
    expect(text(".invoice-totals-card .right-align")).toBe("Total: 120.50 CZKNot a VAT payer");
  });

  test("ISDOC card: toggles for the stored document and the metadata, indented when JSON", async () => {
    const xml = `<?xml version="1.0"?><Invoice><Note>${HOSTILE}</Note></Invoice>`;
    const { storage } = fakeStorage([
      full(header(1, { original_isdoc: xml, isdoc_meta: '{"supplier":{"name":"<b>A</b>"}}' })),
      full(header(2, { isdoc_meta: "not json {" })),
    ]);
    renderDetail(storage, 1);
    await act(async () => {});
    const card = () => within(document.querySelector<HTMLElement>(".invoice-isdoc-card")!);
    expect(text(".invoice-isdoc-card h5")).toBe("ISDOC");
    fireEvent.click(card().getByRole("button", { name: /Show Original ISDOC/ }));
    expect(text("pre.isdoc-document")).toBe(xml);
    fireEvent.click(card().getByRole("button", { name: /Show Metadata/ }));
    expect(text("pre.isdoc-meta")).toBe('{\n  "supplier": {\n    "name": "<b>A</b>"\n  }\n}');
    fireEvent.click(card().getByRole("button", { name: /Hide Original ISDOC/ }));
    expect(document.querySelector("pre.isdoc-document")).toBeNull();
    cleanup();

    renderDetail(storage, 2);
    await act(async () => {});
    expect(card().queryByRole("button", { name: /Original ISDOC/ })).toBeNull();
    fireEvent.click(card().getByRole("button", { name: /Show Metadata/ }));
    expect(text("pre.isdoc-meta")).toBe("not json {");
  });

  test.each([
    {
      name: "an id that finds nothing",
      id: 5,
      error: null,
      shown: "Invoice not found",
      notice: [],
    },
    { name: "no id", id: null, error: null, shown: "Invoice not found", notice: [] },
    {
      name: "a host refusal",
      id: 1,
      error: "database is locked",
      shown: "Failed to load invoice. Please try again.",
      notice: ["Failed to load invoice. Please try again."],
    },
  ])("$name: a message and the way back, no cards", async ({ id, error, shown, notice }) => {
    const { fake, storage } = fakeStorage([]);
    if (error) fake.getInvoiceWithItems.mockRejectedValue(error);
    const { navigateTo } = renderDetail(storage, id);
    await act(async () => {});
    expect(text(".invoice-read-failure")).toBe(shown);
    expect(notices()).toEqual(notice);
    expect(document.querySelector(".preloader-wrapper, .invoice-status-card")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Back/ }));
    expect(navigateTo).toHaveBeenCalledWith("invoices");
  });

  test.each([
    { name: "found", found: true, shown: "Invoice Number INV-0001" },
    { name: "missing", found: false, shown: "Invoice not found" },
  ])("an invoice read ahead ($name) is drawn at once and not read again", ({ found, shown }) => {
    const invoice = full(header(1), [item(1)]);
    const { fake, storage } = fakeStorage([invoice]);
    renderDetail(storage, 1, { readAhead: { invoice: found ? invoice : null } });
    expect(text(found ? "h4" : ".invoice-read-failure")).toBe(shown);
    expect(cells()).toEqual(found ? [["Item 1", "1 ks", "10.00", "10.00"]] : []);
    expect(document.querySelector(".preloader-wrapper")).toBeNull();
    expect(fake.getInvoiceWithItems).not.toHaveBeenCalled();
  });

  test("mark paid, then unpaid: storage dates the payment, the store and the page follow", async () => {
    const { fake, storage } = fakeStorage([full(header(1, { status: "cancelled" }))]);
    renderDetail(storage, 1);
    await act(async () => {});
    const buttons = () =>
      within(document.querySelector<HTMLElement>(".invoice-status-card")!)
        .getAllByRole("button")
        .map((b) => b.textContent);
    expect(buttons()).toEqual([
      "checkMark as Paid",
      "editEdit Invoice",
      "content_copyCopy to New Invoice",
      "visibilityPDF Preview",
    ]);

    fireEvent.click(screen.getByRole("button", { name: /Mark as Paid/ }));
    await act(async () => {});
    // No date from the page: storage writes the local calendar day, never a UTC one.
    expect(fake.markInvoiceAsPaid).toHaveBeenCalledExactlyOnceWith(1);
    expect(store().invoices[0]).toMatchObject({ status: "paid", payment_date: "2026-04-02" });
    expect(text(".invoice-status-card .badge")).toBe("Paid");
    expect(buttons()[0]).toBe("scheduleMark as Unpaid");
    expect(paragraphs(".invoice-information-card").slice(-2)).toEqual([
      "Payment Date",
      "02.04.2026",
    ]);
    expect(notices()).toEqual(["Invoice marked as paid"]);

    fireEvent.click(screen.getByRole("button", { name: /Mark as Unpaid/ }));
    await act(async () => {});
    expect(fake.markInvoiceAsUnpaid).toHaveBeenCalledExactlyOnceWith(1);
    expect(text(".invoice-status-card .badge")).toBe("Sent");
    expect(paragraphs(".invoice-information-card")).not.toContain("Payment Date");
    expect(notices()[0]).toBe("Invoice marked as unpaid");
  });

  test.each([
    {
      paid: true,
      error: new Error("Failed to mark invoice as paid: Unknown error"),
      notice: "Failed to mark invoice as paid: Unknown error",
    },
    { paid: true, error: "refused", notice: "Failed to mark invoice as paid. Please try again." },
    {
      paid: false,
      error: "refused",
      notice: "Failed to mark invoice as unpaid. Please try again.",
    },
  ])(
    "a failed mark (paid: $paid) leaves the page as it was: $notice",
    async ({ paid, error, notice }) => {
      const { fake, storage } = fakeStorage([
        full(
          header(1, { status: paid ? "sent" : "paid", payment_date: paid ? null : "2026-01-02" }),
        ),
      ]);
      fake.markInvoiceAsPaid.mockRejectedValue(error);
      fake.markInvoiceAsUnpaid.mockRejectedValue(error);
      renderDetail(storage, 1);
      await act(async () => {});
      fireEvent.click(
        screen.getByRole("button", { name: paid ? /Mark as Paid/ : /Mark as Unpaid/ }),
      );
      await act(async () => {});
      expect(notices()).toEqual([notice]);
      expect(text(".invoice-status-card .badge")).toBe(paid ? "Sent" : "Paid");
      expect(fake.getInvoices).not.toHaveBeenCalled();
    },
  );

  test("edit, copy of the invoice as read, back; the export card gets the invoice", async () => {
    const invoice = full(header(1));
    const { storage } = fakeStorage([invoice]);
    const exportCard = vi.fn((shown: InvoiceWithItems) => (
      <div className="card export-slot">{shown.invoice_number}</div>
    ));
    const { navigateTo } = renderDetail(storage, 1, { exportCard });
    await act(async () => {});
    expect(text(".export-slot")).toBe("INV-0001");
    fireEvent.click(screen.getByRole("button", { name: /Edit Invoice/ }));
    expect(navigateTo).toHaveBeenLastCalledWith("invoice-edit", 1);
    fireEvent.click(screen.getByRole("button", { name: /Copy to New Invoice/ }));
    expect(store().invoiceToCopy).toEqual(invoice);
    expect(navigateTo).toHaveBeenLastCalledWith("invoice-edit");
    fireEvent.click(screen.getByRole("button", { name: /Back/ }));
    expect(navigateTo).toHaveBeenLastCalledWith("invoices");
  });

  test("preview of the invoice held: reads nothing, loading label while prepared, the overlay titled", async () => {
    await translations.changeLanguage("sk");
    const invoice = full(header(1));
    const { fake, storage } = fakeStorage([invoice]);
    fillStore({ company: company() });
    const preview = pendingPreview();
    renderDetail(storage, 1, { buildPreviewUrl: preview.build });
    await act(async () => {});
    fake.getInvoiceWithItems.mockClear();
    const button = screen.getByRole("button", { name: /Náhľad PDF/ });
    fireEvent.click(button);
    await act(async () => {});
    expect(button.textContent).toBe("visibilityNačítavanie...");
    expect(button).toHaveProperty("disabled", true);
    await preview.answer(PDF_URL);
    expect(preview.build).toHaveBeenCalledExactlyOnceWith(invoice, company(), notify);
    expect(fake.getInvoiceWithItems).not.toHaveBeenCalled();
    expect(text(".pdf-preview-overlay h5")).toBe("Náhľad PDF");
    expect(frame()?.getAttribute("src")).toBe(PDF_URL);
    fireEvent.click(screen.getByRole("button", { name: "close" }));
    expect(frame()).toBeNull();

    fireEvent.click(button);
    await act(async () => {});
    await preview.fail("refused");
    expect(notices()).toEqual(["Failed to generate PDF preview. Please try again."]);
    expect(button).toHaveProperty("disabled", false);
  });
});
