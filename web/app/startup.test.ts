import { describe, expect, test, vi } from "vitest";
import type { Company } from "../storage/types";
import type { CompanyRegistryEntry } from "../storage/registry";
import {
  loadApplicationData,
  startupFailureText,
  type StartupServices,
  type StartupStore,
} from "./startup";

const entry: CompanyRegistryEntry = {
  id: 1,
  name: "My Company",
  db_file: "company_1.db",
  created_at: "2024-01-01 10:00:00",
  last_accessed: "2024-01-01 10:00:00",
};
const company = {
  id: 1,
  name: "Acme",
  locale: "cz",
  interface_language: null,
} as unknown as Company;

function recordingStore() {
  const calls: [string, unknown][] = [];
  const record =
    (name: string) =>
    (value: unknown): void => {
      calls.push([name, value]);
    };
  const store: StartupStore = {
    setLoading: record("setLoading"),
    setActiveCompanyRegistry: record("setActiveCompanyRegistry"),
    setAllCompanies: record("setAllCompanies"),
    setCompany: record("setCompany"),
    setClients: record("setClients"),
    setInvoices: record("setInvoices"),
  };
  return { store, calls };
}

function services(overrides: Partial<StartupServices> = {}): StartupServices {
  return {
    initRegistry: async () => undefined,
    getActiveCompany: async () => entry,
    getAllCompanies: async () => [entry],
    initDatabase: async () => undefined,
    getCompany: async () => company,
    getClients: async () => [],
    getInvoices: async () => [],
    followCompanyLanguage: vi.fn(async () => {}),
    alert: vi.fn(),
    ...overrides,
  };
}

describe("start-up load", () => {
  test("fills the store in order and follows the company's language", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { store, calls } = recordingStore();
    const s = services();
    await loadApplicationData(store, s);
    expect(calls.map(([name]) => name)).toEqual([
      "setLoading",
      "setActiveCompanyRegistry",
      "setAllCompanies",
      "setCompany",
      "setClients",
      "setInvoices",
      "setLoading",
    ]);
    expect(calls[0][1]).toBe(true);
    expect(calls.at(-1)![1]).toBe(false);
    expect(s.followCompanyLanguage).toHaveBeenCalledWith(company);
    expect(s.alert).not.toHaveBeenCalled();
  });

  test("a failure stops the chain, keeps what was stored and tells the user", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { store, calls } = recordingStore();
    const getClients = vi.fn(async () => []);
    const s = services({
      initDatabase: async () => {
        throw new Error("Database initialization failed: No active company found");
      },
      getClients,
    });
    await loadApplicationData(store, s);
    expect(calls.map(([name]) => name)).toEqual([
      "setLoading",
      "setActiveCompanyRegistry",
      "setAllCompanies",
      "setLoading",
    ]);
    expect(getClients).not.toHaveBeenCalled();
    expect(s.followCompanyLanguage).not.toHaveBeenCalled();
    expect(s.alert).toHaveBeenCalledWith(
      "Failed to load application data: Database initialization failed: No active company found\n\nPlease check the console for details.",
    );
  });

  test("a plain string from the host reads as an unknown error", () => {
    expect(startupFailureText("database sqlite:x.db not loaded")).toBe(
      "Failed to load application data: Unknown error\n\nPlease check the console for details.",
    );
  });
});
