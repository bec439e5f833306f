import { useMemo, useSyncExternalStore } from "react";
import type { Client, Company, Invoice, InvoiceStatus, InvoiceWithItems } from "../storage/types";
import type { CompanyRegistryEntry } from "../storage/registry";

/**
 * The page's one shared state: a cache of what the company database holds
 * plus two hand-over slots between pages. Nothing here is written back; pages
 * change the database and then put what they read back into the store.
 */
export interface AppStateData {
  company: Company | null;
  clients: Client[];
  /** Headers only, in the order `getInvoices` answers (newest first). */
  invoices: Invoice[];
  isLoading: boolean;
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
  setInvoices: (invoices: Invoice[]) => void;
  setLoading: (isLoading: boolean) => void;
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
  invoiceFilter: null,
  invoiceToCopy: null,
  activeCompanyRegistry: null,
  allCompanies: [],
});

let state: AppStateData = { ...initialAppState };
const listeners = new Set<() => void>();

function replaceField<K extends keyof AppStateData>(key: K, value: AppStateData[K]): void {
  state = { ...state, [key]: value };
  for (const listener of listeners) listener();
}

/** Stable setters: each replaces its own field and leaves the others. */
const setters: AppStateSetters = {
  setCompany: (company) => replaceField("company", company),
  setClients: (clients) => replaceField("clients", clients),
  setInvoices: (invoices) => replaceField("invoices", invoices),
  setLoading: (isLoading) => replaceField("isLoading", isLoading),
  setInvoiceFilter: (filter) => replaceField("invoiceFilter", filter),
  setInvoiceToCopy: (invoice) => replaceField("invoiceToCopy", invoice),
  setActiveCompanyRegistry: (entry) => replaceField("activeCompanyRegistry", entry),
  setAllCompanies: (companies) => replaceField("allCompanies", companies),
};
Object.freeze(setters);

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function getSnapshot(): AppStateData {
  return state;
}

/**
 * The whole store: all fields and all setters. The calling component is drawn
 * again whenever any field changes.
 */
export function useAppStore(): AppState {
  const data = useSyncExternalStore(subscribe, getSnapshot, getSnapshot);
  return useMemo(() => ({ ...data, ...setters }), [data]);
}

/** Puts every field back to its initial value (a fresh page, e.g. between tests). */
export function resetAppStore(): void {
  state = { ...initialAppState };
  for (const listener of listeners) listener();
}
