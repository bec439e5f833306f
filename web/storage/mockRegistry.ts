// The in-memory registry database: the registry entries, the active company
// and the file counter, and the rules that answer the statements storage sends
// to the registry.
import type { QueryResult } from "./sql";
import { none, now, type Row, type Rule } from "./mockStatements";

interface MockEntry {
  id: number;
  name: string;
  db_file: string;
  created_at: string;
  last_accessed: string | null;
}

export interface RegistryState {
  entries: MockEntry[];
  activeCompanyId: number;
  nextRegistryId: number;
  fileCounter: number | null;
}

export function initialRegistryState(): RegistryState {
  const start = now();
  return {
    entries: [
      {
        id: 1,
        name: "My Company",
        db_file: "company_1.db",
        created_at: start,
        last_accessed: start,
      },
    ],
    activeCompanyId: 1,
    nextRegistryId: 2,
    fileCounter: null,
  };
}

type RegistryRule<R> = Rule<RegistryState, R>;

const entryById = (st: RegistryState, id: unknown) => st.entries.find((entry) => entry.id === id);

export const registrySelects: readonly RegistryRule<Row[]>[] = [
  // A fresh in-memory registry holds no layout number.
  { marker: "PRAGMA user_version", run: () => [{ user_version: 0 }] },
  {
    marker: "SELECT * FROM companies_registry ORDER BY name",
    run: (st) => st.entries.map((e) => ({ ...e })),
  },
  {
    marker: "SELECT * FROM companies_registry WHERE id",
    run: (st, _q, v) => {
      const entry = entryById(st, v[0]);
      return [(entry ? { ...entry } : undefined) as Row];
    },
  },
  {
    marker: (q) => q.trimStart().startsWith("SELECT cr.*"),
    run: (st) => {
      const entry = entryById(st, st.activeCompanyId);
      return entry ? [{ ...entry }] : [];
    },
  },
  {
    marker: "SELECT COUNT(*) as count FROM companies_registry",
    run: (st) => [{ count: st.entries.length }],
  },
  {
    marker: "SELECT MAX(id) as max_id FROM companies_registry",
    run: (st) => [{ max_id: st.entries.reduce((max, e) => Math.max(max, e.id), 0) }],
  },
  {
    marker: "FROM registry_counters",
    run: (st) => (st.fileCounter === null ? [] : [{ value: st.fileCounter }]),
  },
];

export const registryExecutes: readonly RegistryRule<Partial<QueryResult>>[] = [
  { marker: "CREATE TABLE", run: none },
  { marker: "PRAGMA user_version =", run: none },
  // Nothing is written anywhere, so there is nothing to roll back.
  { marker: (q) => /^\s*(BEGIN TRANSACTION|COMMIT|ROLLBACK)\s*$/.test(q), run: none },
  {
    marker: "INSERT INTO companies_registry",
    run: (st, _q, values) => {
      const time = now();
      const entry: MockEntry = {
        id: st.nextRegistryId++,
        name: String(values[0]),
        db_file: String(values[1]),
        created_at: time,
        last_accessed: time,
      };
      st.entries.push(entry);
      console.log("[MockRegistryDB] Created company registry:", entry);
      return { lastInsertId: entry.id };
    },
  },
  {
    // Also the seeding statement "INSERT OR REPLACE INTO active_company ...".
    marker: "INTO active_company",
    run: (st, _q, values) => {
      st.activeCompanyId = Number(values[0] ?? values[1] ?? 1);
      console.log("[MockRegistryDB] Set active company:", st.activeCompanyId);
      return {};
    },
  },
  {
    marker: "UPDATE companies_registry SET name",
    run: (st, _q, values) => {
      const entry = entryById(st, values[1]);
      if (entry) entry.name = String(values[0]);
      console.log("[MockRegistryDB] Updated company registry name:", values[0]);
      return {};
    },
  },
  {
    marker: "UPDATE companies_registry SET last_accessed",
    run: (st, _q, values) => {
      const entry = entryById(st, values[0]);
      if (entry) entry.last_accessed = now();
      return {};
    },
  },
  {
    marker: "DELETE FROM companies_registry",
    run: (st, _q, values) => {
      st.entries = st.entries.filter((entry) => entry.id !== values[0]);
      return {};
    },
  },
  {
    marker: "INTO registry_counters",
    run: (st, _q, values) => {
      st.fileCounter = Number(values[1]);
      return {};
    },
  },
  {
    // A failed creation gives its number back (value, name, the number given).
    marker: "UPDATE registry_counters SET value",
    run: (st, _q, values) => {
      if (st.fileCounter === Number(values[2])) st.fileCounter = Number(values[0]);
      return {};
    },
  },
];
