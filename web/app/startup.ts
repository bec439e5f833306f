// The first load of the page: registry, active company database, the
// dashboard's summary into the store, the interface language, and once the
// dashboard could be drawn from the summary, the company row, the clients and
// the invoices, stored together.
import type { AppStorage } from "../storage/storage";
import type {
  Client,
  Company,
  CompanyRegistryEntry,
  DashboardSummary,
  InvoiceRow,
} from "../storage/types";
import { followCompanyLanguage, type Translations } from "../shell/i18n";
import type { AppStateSetters } from "../shell/store";
import { messageOf } from "../bridge/rejection";

export type StartupStore = Pick<
  AppStateSetters,
  | "setLoading"
  | "setActiveCompanyRegistry"
  | "setAllCompanies"
  | "setCompany"
  | "setDashboardSummary"
  | "setClients"
  | "setInvoices"
>;

/** What the start-up reads from and calls. */
export interface StartupServices {
  initRegistry(): Promise<unknown>;
  getActiveCompany(): Promise<CompanyRegistryEntry | null>;
  getAllCompanies(): Promise<CompanyRegistryEntry[]>;
  /** Opens `file`, or the active company's file when none is given. */
  initDatabase(file?: string): Promise<unknown>;
  getCompany(): Promise<Company | null>;
  getDashboardSummary(): Promise<DashboardSummary>;
  /** Resolves once the page has drawn what the store holds. */
  afterPaint(): Promise<void>;
  getClients(): Promise<Client[]>;
  getInvoices(): Promise<InvoiceRow[]>;
  followCompanyLanguage(company: Company | null): Promise<void>;
  alert(message: string): void;
}

/** The start-up's services: the page's storage object, its translations and alert box. */
export function startupServices(storage: AppStorage, translations: Translations): StartupServices {
  return {
    initRegistry: storage.initRegistry,
    getActiveCompany: storage.getActiveCompany,
    getAllCompanies: storage.getAllCompanies,
    initDatabase: (file) => storage.initDatabase(file),
    getCompany: storage.getCompany,
    getDashboardSummary: storage.getDashboardSummary,
    afterPaint: () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))),
    getClients: storage.getClients,
    getInvoices: storage.getInvoices,
    followCompanyLanguage: (company) => followCompanyLanguage(translations, company),
    alert: (message) => window.alert(message),
  };
}

/** A performance mark set once the start-up has stored the lists (the benchmarks wait for it). */
export const STARTUP_READ_MARK = "quillora:start-up-read";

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

    // The entry just read names the file; without one the connection says there is no company.
    await services.initDatabase(active?.db_file);
    console.log("✅ Company database initialized");

    const [company, summary] = await Promise.all([
      services.getCompany(),
      services.getDashboardSummary(),
    ]);
    store.setDashboardSummary({ ...summary, locale: company?.locale });
    await services.followCompanyLanguage(company);

    // The lists grow with the company; the dashboard is drawn before they are
    // read. The company row is stored with them, so that a page that sees the
    // company also finds its clients and invoices.
    await services.afterPaint();
    const [clients, invoices] = await Promise.all([services.getClients(), services.getInvoices()]);
    store.setCompany(company);
    store.setClients(clients);
    store.setInvoices(invoices);
    performance.mark(STARTUP_READ_MARK);
    console.log("✅ Data loaded successfully");
  } catch (error) {
    console.error("Failed to load data:", error);
    services.alert(startupFailureText(error));
  } finally {
    // From here on the dashboard follows the lists, as every later change updates them.
    store.setDashboardSummary(null);
    store.setLoading(false);
  }
}

/**
 * Runs the start-up load and calls `draw` once: when the company and the
 * dashboard's summary are in the store, when the load ends without them, or
 * after `boundMs`, whichever comes first. The page then draws its first frame
 * with the dashboard's figures instead of drawing it empty and again at once;
 * the bridge's answers meanwhile find the page's thread free.
 */
export function loadThenDraw(
  store: StartupStore,
  services: StartupServices,
  draw: () => void,
  boundMs: number,
): Promise<void> {
  let drawn = false;
  const drawOnce = () => {
    if (drawn) return;
    drawn = true;
    clearTimeout(timer);
    draw();
  };
  const timer = setTimeout(drawOnce, boundMs);
  return loadApplicationData(store, {
    ...services,
    afterPaint: () => {
      drawOnce();
      return services.afterPaint();
    },
  }).finally(drawOnce);
}
