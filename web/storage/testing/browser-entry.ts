// A test page that runs the storage code in an ordinary browser, without the
// desktop host: it performs the page's start-up load and writes what it read
// into #state, and offers its storage object to the test driving the browser.
import { pageBridge } from "../sql";
import { createStorage, type AppStorage } from "../storage";

const storage = createStorage(pageBridge);

declare global {
  interface Window {
    storage?: AppStorage;
    render?: () => Promise<void>;
  }
}

/** Reads what the shell's start-up reads and shows it as JSON. */
async function render(): Promise<void> {
  const state = document.getElementById("state");
  if (!state) return;
  try {
    await storage.initRegistry();
    const [active, companies] = await Promise.all([
      storage.getActiveCompany(),
      storage.getAllCompanies(),
    ]);
    await storage.initDatabase();
    const company = await storage.getCompany();
    const clients = await storage.getClients();
    const invoices = await storage.getInvoices();
    state.textContent = JSON.stringify({
      bridge: "__QUILLORA__" in window,
      dbFile: storage.getCurrentDbFile(),
      active: active?.name ?? null,
      companies: companies.map((c) => c.name),
      company: company?.name ?? null,
      clients: clients.map((c) => c.name),
      invoices: invoices.length,
    });
  } catch (error) {
    state.textContent = `failed: ${error instanceof Error ? error.message : String(error)}`;
  }
}

window.storage = storage;
window.render = render;
void render();
