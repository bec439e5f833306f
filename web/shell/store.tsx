import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import type {
  Client,
  Company,
  DashboardSummary,
  InvoiceRow,
  InvoiceStatus,
  InvoiceWithItems,
} from "../storage/types";
import type { CompanyRegistryEntry } from "../storage/registry";

/** The dashboard's summary and the locale of the company it belongs to (none without a company row). */
export interface StartupSummary extends DashboardSummary {
  locale: string | null | undefined;
}

/**
 * The page's one shared state: a cache of what the company database holds
 * plus two hand-over slots between pages. Nothing here is written back; pages
 * change the database and then put what they read back into the store.
 */
export interface AppStateData {
  company: Company | null;
  clients: Client[];
  /** Headers only, in the order `getInvoices` answers (newest first). */
  invoices: InvoiceRow[];
  isLoading: boolean;
  /**
   * What the dashboard shows while the start-up has not loaded the company
   * and its lists yet, with the company's locale it is written in; null once
   * `company`, `clients` and `invoices` hold the company's data.
   */
  dashboardSummary: StartupSummary | null;
  /** Status the invoice list shows, until a page clears it. */
  invoiceFilter: InvoiceStatus | null;
  /** Taken, and emptied, by the invoice editor opened without a record id. */
  invoiceToCopy: InvoiceWithItems | null;
  activeCompanyRegistry: CompanyRegistryEntry | null;
  allCompanies: CompanyRegistryEntry[];
}

/** Plain functions, not methods: pages destructure them from the store. */
export interface AppStateSetters {
  setCompany: (company: Company | null) => void;
  setClients: (clients: Client[]) => void;
  setInvoices: (invoices: InvoiceRow[]) => void;
  setLoading: (isLoading: boolean) => void;
  setDashboardSummary: (summary: StartupSummary | null) => void;
  setInvoiceFilter: (filter: InvoiceStatus | null) => void;
  setInvoiceToCopy: (invoice: InvoiceWithItems | null) => void;
  setActiveCompanyRegistry: (entry: CompanyRegistryEntry | null) => void;
  setAllCompanies: (companies: CompanyRegistryEntry[]) => void;
}

export type AppState = AppStateData & AppStateSetters;

export const initialAppState: Readonly<AppStateData> = Object.freeze({
  company: null,
  clients: [],
  invoices: [],
  isLoading: false,
  dashboardSummary: null,
  invoiceFilter: null,
  invoiceToCopy: null,
  activeCompanyRegistry: null,
  allCompanies: [],
});

/** The page's store: its data and the setters that replace it. */
export interface AppStore {
  subscribe: (listener: () => void) => () => void;
  /** The current data; a new object after every change, the same one until then. */
  getSnapshot: () => AppStateData;
  /** Stable setters: each replaces its own field and leaves the others. */
  readonly setters: AppStateSetters;
}

/** A store holding the initial values; the page makes one, each test its own. */
export function createAppStore(): AppStore {
  let state: AppStateData = { ...initialAppState };
  const listeners = new Set<() => void>();

  function replaceField<K extends keyof AppStateData>(key: K, value: AppStateData[K]): void {
    state = { ...state, [key]: value };
    for (const listener of listeners) listener();
  }

  const setters: AppStateSetters = Object.freeze({
    setCompany: (company) => replaceField("company", company),
    setClients: (clients) => replaceField("clients", clients),
    setInvoices: (invoices) => replaceField("invoices", invoices),
    setLoading: (isLoading) => replaceField("isLoading", isLoading),
    setDashboardSummary: (summary) => replaceField("dashboardSummary", summary),
    setInvoiceFilter: (filter) => replaceField("invoiceFilter", filter),
    setInvoiceToCopy: (invoice) => replaceField("invoiceToCopy", invoice),
    setActiveCompanyRegistry: (entry) => replaceField("activeCompanyRegistry", entry),
    setAllCompanies: (companies) => replaceField("allCompanies", companies),
  } satisfies AppStateSetters);

  return Object.freeze({
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => state,
    setters,
  });
}

/** The store's data and setters in one object, as `useAppStore` answers them. */
export function appStateOf(store: AppStore): AppState {
  return { ...store.getSnapshot(), ...store.setters };
}

const AppStoreContext = createContext<AppStore | null>(null);

export function AppStoreProvider({ store, children }: { store: AppStore; children: ReactNode }) {
  return <AppStoreContext.Provider value={store}>{children}</AppStoreContext.Provider>;
}

/**
 * The whole store of the nearest AppStoreProvider: all fields and all setters.
 * The calling component is drawn again whenever any field changes.
 */
export function useAppStore(): AppState {
  const store = useContext(AppStoreContext);
  if (!store) throw new Error("useAppStore needs an AppStoreProvider above the component");
  const data = useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
  return useMemo(() => ({ ...data, ...store.setters }), [data, store]);
}
