import { describe, expect, test, vi } from "vitest";
import type { Company, DashboardSummary } from "../storage/types";
import type { CompanyRegistryEntry } from "../storage/registry";
import {
  loadApplicationData,
  loadThenDraw,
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
const summary: DashboardSummary = {
  totalInvoices: 0,
  totalClients: 0,
  unpaidInvoices: 0,
  paidByCurrency: [],
  recentInvoices: [],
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
    setDashboardSummary: record("setDashboardSummary"),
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
    getDashboardSummary: async () => summary,
    afterPaint: async () => {},
    getClients: async () => [],
    getInvoices: async () => [],
    followCompanyLanguage: vi.fn(async () => {}),
    alert: vi.fn(),
    ...overrides,
  };
}

describe("start-up load", () => {
  test("stores the summary, follows the language, and stores the company with the lists read after a paint", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { store, calls } = recordingStore();
    const afterPaint = vi.fn(async () => {
      calls.push(["afterPaint", undefined]);
    });
    const initDatabase = vi.fn(async () => undefined);
    const s = services({ afterPaint, initDatabase });
    await loadApplicationData(store, s);
    // The active entry just read names the file; it is not asked for again.
    expect(initDatabase).toHaveBeenCalledWith("company_1.db");
    expect(calls.map(([name]) => name)).toEqual([
      "setLoading",
      "setActiveCompanyRegistry",
      "setAllCompanies",
      "setDashboardSummary",
      "afterPaint",
      "setCompany",
      "setClients",
      "setInvoices",
      "setDashboardSummary",
      "setLoading",
    ]);
    expect(calls[0][1]).toBe(true);
    expect(calls[3][1]).toEqual({ ...summary, locale: "cz" });
    // Once the lists are in, the dashboard follows them again.
    expect(calls.at(-2)![1]).toBeNull();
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
      "setDashboardSummary",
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

describe("the first frame", () => {
  test("is drawn once, as soon as the summary is in the store and before the lists are read", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { store, calls } = recordingStore();
    const draw = vi.fn(() => {
      calls.push(["draw", undefined]);
    });
    await loadThenDraw(store, services(), draw, 60_000);
    const names = calls.map(([name]) => name);
    expect(draw).toHaveBeenCalledTimes(1);
    expect(names.indexOf("draw")).toBe(names.indexOf("setDashboardSummary") + 1);
    expect(names.indexOf("draw")).toBeLessThan(names.indexOf("setCompany"));
  });

  test("is drawn when the load fails before the summary, and the failure is still told", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { store } = recordingStore();
    const draw = vi.fn();
    const s = services({
      initRegistry: async () => {
        throw new Error("Registry database initialization failed: disk I/O error");
      },
    });
    await loadThenDraw(store, s, draw, 60_000);
    expect(draw).toHaveBeenCalledTimes(1);
    expect(s.alert).toHaveBeenCalledTimes(1);
  });

  test("does not wait past its bound for a host that does not answer", async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(console, "log").mockImplementation(() => {});
      const { store } = recordingStore();
      const draw = vi.fn();
      void loadThenDraw(store, services({ initRegistry: () => new Promise(() => {}) }), draw, 1000);
      await vi.advanceTimersByTimeAsync(999);
      expect(draw).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(draw).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
