// Company operations of the settings page (create, switch, delete, import):
// one at a time, and a company is shown only once the registry, the page's
// connection and the reads all agree on it.
import { useCallback, useRef, useState } from "react";
import { useAppStore } from "../shell/store";
import { useStorage } from "../storage/context";

export interface CompanyOperations {
  /** True while an operation runs; the company list takes no clicks then. */
  busy: boolean;
  /**
   * Runs `work` unless another operation is running (then answers false
   * without running it); answers true once `work` has settled.
   */
  exclusive: (work: () => Promise<void>) => Promise<boolean>;
  /**
   * Makes the registry entry `id` active and puts its company, clients,
   * invoices and entry into the store. When anything after the switch fails,
   * the company shown before is made active again, so the page, the registry
   * and the connection stay on the company the screen shows; then it throws.
   */
  activate: (id: number) => Promise<void>;
  /** Reads the list of companies and the active entry into the store; failures are only logged. */
  loadCompanyList: () => Promise<void>;
}

export function useCompanyOperations(): CompanyOperations {
  const storage = useStorage();
  const {
    activeCompanyRegistry,
    setCompany,
    setClients,
    setInvoices,
    setActiveCompanyRegistry,
    setAllCompanies,
  } = useAppStore();
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const shownId = activeCompanyRegistry?.id ?? null;

  const exclusive = useCallback(async (work: () => Promise<void>) => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      running.current = false;
      setBusy(false);
    }
    return true;
  }, []);

  const loadCompanyList = useCallback(async () => {
    try {
      setAllCompanies(await storage.getAllCompanies());
      setActiveCompanyRegistry(await storage.getActiveCompany());
    } catch (error) {
      console.error("Failed to load companies:", error);
    }
  }, [storage, setAllCompanies, setActiveCompanyRegistry]);

  const activate = useCallback(
    async (id: number) => {
      await storage.switchCompany(id);
      try {
        const [company, clients, invoices, active] = await Promise.all([
          storage.getCompany(),
          storage.getClients(),
          storage.getInvoices(),
          storage.getActiveCompany(),
        ]);
        if (active?.id !== id) {
          throw new Error("Failed to switch company: another company became active meanwhile");
        }
        setCompany(company);
        setClients(clients);
        setInvoices(invoices);
        setActiveCompanyRegistry(active);
      } catch (error) {
        if (shownId !== null && shownId !== id) {
          await storage
            .switchCompany(shownId)
            .catch((undo: unknown) =>
              console.error("Could not return to the company shown before:", undo),
            );
        }
        throw error;
      }
    },
    [storage, shownId, setCompany, setClients, setInvoices, setActiveCompanyRegistry],
  );

  return { busy, exclusive, activate, loadCompanyList };
}
