// @vitest-environment jsdom
import { act, cleanup, fireEvent, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoiceRecord } from "../storage/testing/records";
import type { Company } from "../storage/types";
import { App } from "./App";
import { createTranslations, type Translations } from "../shell/i18n";
import { createAppStore, type AppStore } from "../shell/store";
import { renderPage } from "../shell/testing/renderPage";
import { pageBridge } from "../storage/sql";
import { createStorage } from "../storage/storage";

let appStore: AppStore;
beforeEach(() => {
  appStore = createAppStore();
  // Start-up talks to storage; whatever it answers here, the frame must work.
  vi.spyOn(window, "alert").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function renderApp(translations: Translations = createTranslations()) {
  const view = renderPage(<App />, {
    storage: createStorage(pageBridge),
    store: appStore,
    translations,
    showNotices: false,
  });
  // Let the start-up chain settle.
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return view;
}

describe("page frame", () => {
  test("in a browser without the host, start-up loads the stand-in company and alerts nothing", async () => {
    const { container } = await renderApp();
    await waitFor(() =>
      expect(container.querySelector(".brand-logo")?.textContent).toBe("My Company"),
    );
    expect(window.alert).not.toHaveBeenCalled();
  });

  test("bar links move between pages and mark the current one", async () => {
    const { container } = await renderApp();
    const bar = container.querySelector<HTMLElement>("#nav-mobile")!;
    expect(Array.from(bar.querySelectorAll("a")).map((a) => a.textContent)).toEqual([
      "Nástenka",
      "Faktúry",
      "Klienti",
      "Nastavenia",
      "Pomoc",
    ]);
    fireEvent.click(within(bar).getByText("Pomoc"));
    expect(container.querySelector("main h4")?.textContent).toBe("Pomoc a informácie");
    expect(bar.querySelector("li.active")?.textContent).toBe("Pomoc");
    // In the side navigation the link is marked, not its item.
    expect(container.querySelector("#slide-out a.active")?.textContent).toContain("Pomoc");
    expect(container.querySelector("#slide-out li.active")).toBeNull();
    expect(window.location.hash).toBe("");
  });

  test("the side navigation opens from the menu trigger and closes on navigating", async () => {
    const { container } = await renderApp();
    const side = container.querySelector<HTMLElement>("#slide-out")!;
    expect(Array.from(side.querySelectorAll("i.material-icons")).map((i) => i.textContent)).toEqual(
      ["dashboard", "description", "people", "settings", "help"],
    );
    expect(side.children[3].querySelector(".divider")).not.toBeNull();
    fireEvent.click(container.querySelector(".sidenav-trigger")!);
    expect(side.className).toContain("sidenav-open");
    expect(document.body.style.overflow).toBe("hidden");
    fireEvent.click(within(side).getByText("Klienti"));
    expect(side.className).not.toContain("sidenav-open");
    expect(document.body.style.overflow).toBe("");
    expect(container.querySelector("main h4")?.textContent).toBe("Klienti");
  });

  test("the brand shows the company name as text, cut to 20 characters", async () => {
    const { container } = await renderApp();
    const { setCompany } = appStore.setters;
    act(() => setCompany({ name: "<b>Evil</b> & Sons Trading s.r.o." } as Company));
    const brand = container.querySelector(".brand-logo")!;
    expect(brand.textContent).toBe("<b>Evil</b> & Sons T");
    expect(brand.querySelector("b")).toBeNull();
    act(() => setCompany(null));
    expect(brand.textContent).toBe("Quillora");
  });

  test("the interface follows the active company's language whatever puts it into the store", async () => {
    const { container } = await renderApp();
    await waitFor(() => expect(appStore.getSnapshot().company).not.toBeNull());
    const company = appStore.getSnapshot().company!;
    const bar = () => container.querySelector("#nav-mobile")?.textContent;
    for (const [fields, want] of [
      [{ interface_language: "en" }, "DashboardInvoicesClientsSettingsHelp"],
      [{ interface_language: null, locale: "cz" }, "DashboardRidovedKlientiNastaveníPomoc"],
      [{ interface_language: null, locale: "sk" }, "NástenkaFaktúryKlientiNastaveniaPomoc"],
    ] as const) {
      await act(async () => appStore.setters.setCompany({ ...company, ...fields }));
      expect(bar()).toBe(want);
    }
  });

  test("a page that fails to draw shows the failure and the way back; the frame stays", async () => {
    const { container } = await renderApp();
    await waitFor(() => expect(appStore.getSnapshot().company).not.toBeNull());
    // A damaged row the dashboard cannot count.
    act(() => appStore.setters.setInvoices([null as never]));
    const failure = () => container.querySelector(".page-failure");
    expect(failure()?.querySelector("h5")?.textContent).toBe(
      "Túto stránku sa nepodarilo zobraziť.",
    );
    expect(failure()?.querySelector(".page-failure-message")?.textContent).toMatch(/null/);
    const bar = container.querySelector<HTMLElement>("#nav-mobile")!;
    expect(bar.querySelectorAll("a")).toHaveLength(5);

    // Another page draws afresh; the way back finds the dashboard whole again.
    fireEvent.click(within(bar).getByText("Pomoc"));
    expect(failure()).toBeNull();
    expect(container.querySelector("main h4")?.textContent).toBe("Pomoc a informácie");
    fireEvent.click(within(bar).getByText("Nástenka"));
    expect(failure()).not.toBeNull();
    act(() => appStore.setters.setInvoices([]));
    fireEvent.click(within(failure() as HTMLElement).getByRole("button"));
    expect(failure()).toBeNull();
    expect(container.querySelector("main h4")?.textContent).toBe("Nástenka");
  });

  test("switching the language redraws the frame", async () => {
    const translations = createTranslations();
    const { container } = await renderApp(translations);
    await act(async () => {
      await translations.changeLanguage("en");
    });
    expect(container.querySelector("#nav-mobile")?.textContent).toBe(
      "DashboardInvoicesClientsSettingsHelp",
    );
  });
});

describe("the invoice list's place", () => {
  /**
   * The layout the test's document lacks: the window scrolls as far as asked,
   * and the first 20 invoice rows are 230 px tall (cards of long names); the
   * others have no height, so the list keeps its estimate for them. Answers
   * a user's scrolling to `y`.
   */
  function layOut() {
    const scroll = (y: number) => {
      window.scrollY = y;
      fireEvent.scroll(window);
    };
    vi.spyOn(window, "scrollTo").mockImplementation((to?: number | ScrollToOptions, y?: number) => {
      window.scrollY = (typeof to === "object" ? to.top : y) ?? 0;
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.classList.contains("invoice-row") && Number(this.dataset.index) < 20 ? 230 : 0;
    });
    return scroll;
  }
  afterEach(() => {
    window.scrollY = 0;
  });

  /** The frame once the start-up has loaded, with `count` invoices in the store. */
  async function renderAppWithInvoices(count: number) {
    const view = await renderApp();
    await waitFor(() => expect(appStore.getSnapshot().company).not.toBeNull());
    const invoices = Array.from({ length: count }, (_, i) => invoiceRecord(i + 1));
    act(() => appStore.setters.setInvoices(invoices));
    return view;
  }
  const rows = (container: HTMLElement) =>
    Array.from(container.querySelectorAll<HTMLTableRowElement>(".invoice-row"));
  const numbers = (container: HTMLElement) =>
    rows(container).map((row) => row.cells[0].textContent);
  const bar = (container: HTMLElement) => container.querySelector<HTMLElement>("#nav-mobile")!;
  /** Clicks and lets the page change read its invoice ahead. */
  const clickAndSettle = (element: Element) =>
    act(async () => {
      fireEvent.click(element);
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  /** More rows than the list draws at once, and a place far down among them. */
  const COUNT = 1000;
  const FAR = 40_000;

  test.each([
    { name: "Back from the detail page", open: "row", back: "Späť" },
    { name: "the bar link from the detail page", open: "row", back: "bar" },
    { name: "Back from the editor of an invoice", open: "edit", back: "Späť" },
    { name: "cancel in the editor of a new invoice", open: "new", back: "Zrušiť" },
  ])("$name comes back to the rows drawn and the scroll offset left", async ({ open, back }) => {
    const scroll = layOut();
    const { container } = await renderAppWithInvoices(COUNT);
    fireEvent.click(within(bar(container)).getByText("Faktúry"));
    expect(numbers(container)[0]).toBe("INV-0001");
    scroll(FAR);
    const left = numbers(container);
    expect(left).not.toContain("INV-0001");
    expect(left.length).toBeLessThan(50);

    const row = rows(container)[5];
    if (open === "row") await clickAndSettle(row.cells[0]);
    if (open === "edit") await clickAndSettle(within(row).getByTitle("Edit"));
    if (open === "new") await clickAndSettle(within(container).getByText("Nová faktúra"));
    // The page shown meanwhile is shorter: the window scrolls back.
    window.scrollY = 0;
    expect(rows(container)).toHaveLength(0);
    if (back === "bar") await clickAndSettle(within(bar(container)).getByText("Faktúry"));
    else await clickAndSettle(within(container).getByText(back));

    expect(numbers(container)).toEqual(left);
    expect(window.scrollY).toBe(FAR);
  });

  test("from another page the list starts at the top", async () => {
    const scroll = layOut();
    const { container } = await renderAppWithInvoices(COUNT);
    fireEvent.click(within(bar(container)).getByText("Faktúry"));
    scroll(FAR);
    await clickAndSettle(rows(container)[5].cells[0]);
    fireEvent.click(within(bar(container)).getByText("Klienti"));
    window.scrollY = 0;
    fireEvent.click(within(bar(container)).getByText("Faktúry"));
    expect(numbers(container)[0]).toBe("INV-0001");
    expect(window.scrollY).toBe(0);
  });
});
