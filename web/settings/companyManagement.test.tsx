// @vitest-environment jsdom
// The list of companies: in the order the interface language sorts names, and
// a row that switches to its company by the pointer or the keyboard.
import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { appStateOf, createAppStore } from "../shell/store";
import { renderPage } from "../shell/testing/renderPage";
import type { CompanyRegistryEntry } from "../storage/registry";
import type { AppStorage } from "../storage/storage";
import { CompanyManagement } from "./CompanyManagement";
import type { CompanyOperations } from "./companyOperations";

afterEach(cleanup);

// As the registry answers them: by bytes, capitals before small letters and
// letters with accents last.
const byBytes = [
  "Chata s.r.o.",
  "Cyril",
  "Hrad",
  "Zeta a.s.",
  "alfa s.r.o.",
  "Ábel s.r.o.",
  "Čistiareň",
];
const entries: CompanyRegistryEntry[] = byBytes.map((name, i) => ({
  id: i + 1,
  name,
  db_file: `company_${i + 1}.db`,
  created_at: "2026-01-01 10:00:00",
  last_accessed: null,
}));

/** The list over `entries` with the company `activeId` active, in `language`. */
function renderList(language: string, activeId = 1) {
  const store = createAppStore();
  act(() => {
    appStateOf(store).setAllCompanies(entries);
    appStateOf(store).setActiveCompanyRegistry(entries[activeId - 1]);
  });
  const operations: CompanyOperations = {
    busy: false,
    exclusive: async (work) => {
      await work();
      return true;
    },
    activate: vi.fn(async () => undefined),
    loadCompanyList: async () => undefined,
  };
  renderPage(<CompanyManagement operations={operations} />, {
    storage: {} as AppStorage,
    store,
    language,
    showNotices: false,
  });
  const rows = [...document.querySelectorAll<HTMLElement>(".company-list .collection-item")];
  const names = rows.map((row) => row.querySelector("strong")!.textContent);
  return { activate: vi.mocked(operations.activate), rows, names };
}

describe("company list", () => {
  // Slovak and Czech both put "ch" after "h" and "č" after "c".
  const slavicOrder = [
    "Ábel s.r.o.",
    "alfa s.r.o.",
    "Cyril",
    "Čistiareň",
    "Hrad",
    "Chata s.r.o.",
    "Zeta a.s.",
  ];
  test.each([
    ["sk", slavicOrder],
    ["cz", slavicOrder],
    [
      "en",
      ["Ábel s.r.o.", "alfa s.r.o.", "Chata s.r.o.", "Čistiareň", "Cyril", "Hrad", "Zeta a.s."],
    ],
  ])("in %s the names sort as the language sorts them", (language, want) => {
    const { names, rows, activate } = renderList(language);
    expect(names).toEqual(want);
    // A row still switches to its own company.
    fireEvent.click(rows[0]);
    expect(activate).toHaveBeenCalledExactlyOnceWith(6);
  });

  test("the name of every other company is a button Tab reaches and Enter or Space presses", () => {
    const { rows, activate } = renderList("en", 2);
    const stops = rows.map((row) => {
      const name = row.firstElementChild as HTMLElement;
      return [row.querySelector("strong")!.textContent, name.getAttribute("role"), name.tabIndex];
    });
    expect(stops).toEqual([
      ["Ábel s.r.o.", "button", 0],
      ["alfa s.r.o.", "button", 0],
      ["Chata s.r.o.", "button", 0],
      ["Čistiareň", "button", 0],
      // The active company: nothing to press.
      ["Cyril", null, -1],
      ["Hrad", "button", 0],
      ["Zeta a.s.", "button", 0],
    ]);
    fireEvent.keyDown(rows[1].firstElementChild!, { key: "Enter" });
    fireEvent.keyDown(rows[6].firstElementChild!, { key: " " });
    fireEvent.keyDown(rows[4].firstElementChild!, { key: "Enter" });
    expect(activate.mock.calls).toEqual([[5], [4]]);
  });
});
