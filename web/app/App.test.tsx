// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import type { Company } from "../storage/types";
import { App } from "./App";
import { setupTranslations, switchLanguage } from "../shell/i18n";
import { createNotices, NoticesProvider } from "../shell/notify";
import { AppStoreProvider, createAppStore, type AppStore } from "../shell/store";
import { StorageProvider } from "../storage/context";
import { pageBridge } from "../storage/sql";
import { createStorage } from "../storage/storage";

beforeAll(() => {
  setupTranslations();
});
let appStore: AppStore;
beforeEach(() => {
  appStore = createAppStore();
  // Start-up talks to storage; whatever it answers here, the frame must work.
  vi.spyOn(window, "alert").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await switchLanguage("sk");
});

async function renderApp() {
  const view = render(
    <StorageProvider storage={createStorage(pageBridge)}>
      <AppStoreProvider store={appStore}>
        <NoticesProvider notices={createNotices()}>
          <App />
        </NoticesProvider>
      </AppStoreProvider>
    </StorageProvider>,
  );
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

  test("switching the language redraws the frame", async () => {
    const { container } = await renderApp();
    await act(async () => {
      await switchLanguage("en");
    });
    expect(container.querySelector("#nav-mobile")?.textContent).toBe(
      "DashboardInvoicesClientsSettingsHelp",
    );
  });
});
