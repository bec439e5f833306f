// The in-memory company database used when the page runs in an ordinary
// browser, without the desktop host.
import type { DatabaseConnection, QueryResult, SqlValue } from "./sql";

export const mockDatabase: DatabaseConnection = {
  async execute(query: string, values: readonly SqlValue[] = []): Promise<Partial<QueryResult>> {
    console.log("[MockDB] EXECUTE:", query, values);
    return {};
  },
  async select<T>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    console.log("[MockDB] SELECT:", query, values);
    return [];
  },
};
