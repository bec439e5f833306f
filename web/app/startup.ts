// The first load of the page: registry, active company database, the company
// row, clients and invoices into the store, then the interface language.
import type { AppStorage } from "../storage/storage";
import type { Client, Company, CompanyRegistryEntry, Invoice } from "../storage/types";
import { followCompanyLanguage } from "../shell/i18n";
import type { AppStateSetters } from "../shell/store";
import { messageOf } from "../bridge/rejection";

export type StartupStore = Pick<
  AppStateSetters,
  | "setLoading"
  | "setActiveCompanyRegistry"
  | "setAllCompanies"
  | "setCompany"
  | "setClients"
  | "setInvoices"
>;

/** What the start-up reads from and calls. */
export interface StartupServices {
  initRegistry(): Promise<unknown>;
  getActiveCompany(): Promise<CompanyRegistryEntry | null>;
  getAllCompanies(): Promise<CompanyRegistryEntry[]>;
  initDatabase(): Promise<unknown>;
  getCompany(): Promise<Company | null>;
  getClients(): Promise<Client[]>;
  getInvoices(): Promise<Invoice[]>;
  followCompanyLanguage(company: Company | null): Promise<void>;
  alert(message: string): void;
}

/** The start-up's services: the page's storage object, its language and alert box. */
export function startupServices(storage: AppStorage): StartupServices {
  return {
    initRegistry: storage.initRegistry,
    getActiveCompany: storage.getActiveCompany,
    getAllCompanies: storage.getAllCompanies,
    initDatabase: () => storage.initDatabase(),
    getCompany: storage.getCompany,
    getClients: storage.getClients,
    getInvoices: storage.getInvoices,
    followCompanyLanguage,
    alert: (message) => window.alert(message),
  };
}

/** The alert text of a failed start-up; the host rejects with plain strings. */
export function startupFailureText(error: unknown): string {
  return `Failed to load application data: ${messageOf(error, "Unknown error")}\n\nPlease check the console for details.`;
}

/**
 * Runs the start-up load once. Never rejects: a failure ends the chain where
 * it happened, is logged and shown in an alert (not awaited), and leaves the
 * store with whatever it held by then so the interface stays usable.
 */
export async function loadApplicationData(
  store: StartupStore,
  services: StartupServices,
): Promise<void> {
  store.setLoading(true);
  try {
    await services.initRegistry();
    console.log("✅ Registry database initialized");

    const [active, all] = await Promise.all([
      services.getActiveCompany(),
      services.getAllCompanies(),
    ]);
    store.setActiveCompanyRegistry(active);
    store.setAllCompanies(all);
    console.log("✅ Active company:", active);

    await services.initDatabase();
    console.log("✅ Company database initialized");

    const company = await services.getCompany();
    const clients = await services.getClients();
    const invoices = await services.getInvoices();
    store.setCompany(company);
    store.setClients(clients);
    store.setInvoices(invoices);

    await services.followCompanyLanguage(company);
    console.log("✅ Data loaded successfully");
  } catch (error) {
    console.error("Failed to load data:", error);
    services.alert(startupFailureText(error));
  } finally {
    store.setLoading(false);
  }
}
