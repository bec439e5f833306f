// The company operations the pages call: creating, switching and deleting a
// company. They join the registry and the company connection.
import type { CompanyConnection } from "./connection";
import { failure } from "./failure";
import type { Registry } from "./registry";
import type { CompanyRegistryEntry } from "./types";

export type Companies = ReturnType<typeof createCompanies>;

export function createCompanies(registry: Registry, connection: CompanyConnection) {
  /**
   * Registers a company and prepares its new database (schema and company row
   * under `name`). The page stays connected to the company it shows and the
   * active company does not change; the caller switches to the new one.
   */
  async function createNewCompany(name: string): Promise<CompanyRegistryEntry> {
    let entry: CompanyRegistryEntry | null = null;
    try {
      entry = await registry.registerCompany(name);
      const db = await connection.openCompanyDatabase(entry.db_file);
      await db.execute("UPDATE company SET name = ? WHERE id = 1", [name]);
      console.log("New company created:", entry);
      return entry;
    } catch (cause) {
      if (entry) await registry.forgetRegistryEntry(entry);
      throw failure("Failed to create new company: ", "Error creating new company:", cause);
    }
  }

  /**
   * Makes the company active and moves the page's connection to its file. When
   * its file cannot be opened, the previously active company is made active
   * again and the page keeps the connection it had.
   */
  async function switchCompany(companyId: number): Promise<void> {
    try {
      const entries = await registry.listRegistryEntries();
      const entry = entries.find((e) => e.id === companyId);
      if (!entry) throw new Error("Company not found");
      const previous = await registry.readActiveEntry();
      await registry.setActiveCompany(companyId);
      try {
        await connection.switchDatabase(entry.db_file);
      } catch (cause) {
        if (previous && previous.id !== companyId) {
          await registry
            .setActiveCompany(previous.id)
            .catch((undoCause: unknown) =>
              console.error("Could not make the previous company active again:", undoCause),
            );
        }
        throw cause;
      }
      console.log("Switched to company:", entry);
    } catch (cause) {
      throw failure("Failed to switch company: ", "Error switching company:", cause);
    }
  }

  /** Removes the company from the registry; its database file stays on disk. */
  async function deleteCompany(companyId: number): Promise<void> {
    try {
      await registry.unregisterCompany(companyId);
      console.log("Company deleted from registry:", companyId);
    } catch (cause) {
      throw failure("Failed to delete company: ", "Error deleting company:", cause);
    }
  }

  return { createNewCompany, switchCompany, deleteCompany };
}
