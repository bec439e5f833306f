// A test page that runs the storage code in an ordinary browser, without the
// desktop host: it performs the page's start-up load and writes what it read
// into #state, and offers the storage modules to the test driving the browser.
import * as backup from "../backup";
import * as connection from "../connection";
import * as operations from "../operations";
import * as registry from "../registry";

const storage = { backup, connection, operations, registry, render };

declare global {
  interface Window {
    storage?: typeof storage;
  }
}

/** Reads what the shell's start-up reads and shows it as JSON. */
async function render(): Promise<void> {
  const state = document.getElementById("state");
  if (!state) return;
  try {
    await registry.initRegistry();
    const [active, companies] = await Promise.all([
      registry.getActiveCompany(),
      registry.getAllCompanies(),
    ]);
    await connection.initDatabase();
    const company = await operations.getCompany();
    const clients = await operations.getClients();
    const invoices = await operations.getInvoices();
    state.textContent = JSON.stringify({
      bridge: "__QUILLORA__" in window,
      dbFile: connection.getCurrentDbFile(),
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
void render();
