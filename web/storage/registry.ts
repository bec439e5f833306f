// The company registry: which companies exist, their database files, and which
// one is active.

/** A row of companies_registry as the host returns it. */
export interface CompanyRegistryEntry {
  id: number;
  name: string;
  db_file: string;
  created_at: string;
  last_accessed: string | null;
}

/** The active company's registry entry, or null when no company is active. */
export async function getActiveRegistryEntry(): Promise<CompanyRegistryEntry | null> {
  return null;
}
