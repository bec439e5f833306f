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
  /** IntersectionObservers that report the end of the rows near the view when the test says so. */
  function stubObservers() {
    const callbacks: IntersectionObserverCallback[] = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(callback: IntersectionObserverCallback) {
          callbacks.push(callback);
        }
        observe() {}
        disconnect() {}
      },
    );
    return {
      /** The end of the drawn rows comes near the view: the list draws more. */
      scrollNearEnd: () =>
        act(() => callbacks.at(-1)!([{ isIntersecting: true } as never], {} as never)),
    };
  }
  afterEach(() => vi.unstubAllGlobals());

  /** The frame once the start-up has loaded, with `count` invoices in the store. */
  async function renderAppWithInvoices(count: number) {
    const view = await renderApp();
    await waitFor(() => expect(appStore.getSnapshot().company).not.toBeNull());
    const invoices = Array.from({ length: count }, (_, i) => invoiceRecord(i + 1));
    act(() => appStore.setters.setInvoices(invoices));
    return view;
  }
  const rows = (container: HTMLElement) => container.querySelectorAll(".invoice-row");
  const bar = (container: HTMLElement) => container.querySelector<HTMLElement>("#nav-mobile")!;
  /** Clicks and lets the page change read its invoice ahead. */
  const clickAndSettle = (element: Element) =>
    act(async () => {
      fireEvent.click(element);
      await new Promise((resolve) => setTimeout(resolve, 0));
    });

  test.each([
    { name: "Back from the detail page", open: "row", back: "Späť" },
    { name: "the bar link from the detail page", open: "row", back: "bar" },
    { name: "Back from the editor of an invoice", open: "edit", back: "Späť" },
    { name: "cancel in the editor of a new invoice", open: "new", back: "Zrušiť" },
  ])("$name comes back to the rows drawn and the scroll offset left", async ({ open, back }) => {
    const observers = stubObservers();
    const scrolled = vi
      .spyOn(window, "scrollTo")
      .mockImplementation((_x?: number | ScrollToOptions, y?: number) => {
        window.scrollY = y ?? 0;
      });
    const { container } = await renderAppWithInvoices(120);
    fireEvent.click(within(bar(container)).getByText("Faktúry"));
    expect(rows(container)).toHaveLength(50);
    observers.scrollNearEnd();
    expect(rows(container)).toHaveLength(120);
    window.scrollY = 9_000;

    const row = rows(container)[100] as HTMLTableRowElement;
    if (open === "row") await clickAndSettle(row.cells[0]);
    if (open === "edit") await clickAndSettle(within(row).getByTitle("Edit"));
    if (open === "new") await clickAndSettle(within(container).getByText("Nová faktúra"));
    // The page shown meanwhile is shorter: the window scrolls back.
    window.scrollY = 0;
    expect(rows(container)).toHaveLength(0);
    if (back === "bar") await clickAndSettle(within(bar(container)).getByText("Faktúry"));
    else await clickAndSettle(within(container).getByText(back));

    expect(rows(container)).toHaveLength(120);
    expect(scrolled).toHaveBeenLastCalledWith(0, 9_000);
    expect(window.scrollY).toBe(9_000);
  });

  test("from another page the list starts at the top", async () => {
    const observers = stubObservers();
    const scrolled = vi.spyOn(window, "scrollTo").mockImplementation(() => {});
    const { container } = await renderAppWithInvoices(120);
    fireEvent.click(within(bar(container)).getByText("Faktúry"));
    observers.scrollNearEnd();
    await clickAndSettle((rows(container)[100] as HTMLTableRowElement).cells[0]);
    fireEvent.click(within(bar(container)).getByText("Klienti"));
    fireEvent.click(within(bar(container)).getByText("Faktúry"));
    expect(rows(container)).toHaveLength(50);
    expect(scrolled).not.toHaveBeenCalled();
  });
});
