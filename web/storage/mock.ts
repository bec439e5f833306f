// The in-memory databases used when the page runs in an ordinary browser,
// without the desktop host: one for the registry and one company database
// shared by every registry entry. They recognise each statement the storage
// code sends by a marker text it contains and answer from lists held in
// memory; a reload of the page starts from the initial contents again. A
// statement that no rule recognises is accepted and changes nothing.
import type { DatabaseConnection, QueryResult, SqlValue } from "./sql";

type Row = Record<string, unknown>;
type Values = readonly SqlValue[];

interface Rule<R> {
  /** A text the statement contains, or a test of the whole statement. */
  marker: string | ((query: string) => boolean);
  run(query: string, values: Values): R;
}

function matches<R>(rules: readonly Rule<R>[], query: string): Rule<R> | undefined {
  return rules.find((rule) =>
    typeof rule.marker === "string" ? query.includes(rule.marker) : rule.marker(query),
  );
}

const now = () => new Date().toISOString();

// ------------------------------------------------------- statement parsing

/** Column names and values of "INSERT INTO t (a, b) VALUES (?, 1)", placeholders filled in order. */
function insertedRow(query: string, values: Values): Row {
  const columns =
    /\(([^)]*)\)\s*VALUES/is
      .exec(query)?.[1]
      .split(",")
      .map((c) => c.trim()) ?? [];
  const slots =
    /VALUES\s*\((.*)\)\s*$/is
      .exec(query)?.[1]
      .split(",")
      .map((s) => s.trim()) ?? [];
  const row: Row = {};
  let next = 0;
  columns.forEach((column, i) => {
    const slot = slots[i] ?? "?";
    if (slot === "?") row[column] = values[next++];
    else if (/^-?\d+(\.\d+)?$/.test(slot)) row[column] = Number(slot);
    else row[column] = slot.replace(/^'(.*)'$/s, "$1");
  });
  return row;
}

/** The column names between "SET " and " WHERE", in order. */
function setColumns(query: string): string[] {
  const start = query.indexOf("SET ") + 4;
  const end = query.indexOf(" WHERE");
  return query
    .slice(start, end < 0 ? undefined : end)
    .split(",")
    .map((part) => part.split("=")[0].trim());
}

const hasWhere = (query: string) => query.includes(" WHERE ");

/** A missing, empty or 0 value takes the default. */
function orDefault(value: unknown, fallback: unknown): unknown {
  return value === undefined || value === null || value === "" || value === 0 ? fallback : value;
}

// ------------------------------------------------------- company database

const mockCompany: Row = {
  id: 1,
  name: "My Company",
  address: "",
  city: "",
  postal_code: "",
  country: "",
  ico: "",
  dic: "",
  ic_dph: "",
  bank_account: "",
  iban: "",
  swift: "",
  logo_path: "",
  invoice_prefix: "INV",
  next_invoice_number: 1,
  locale: "sk",
  is_vat_payer: true,
  pdf_layout: "classic",
  interface_language: null,
  export_directory: "",
  template_path: "",
  qr_code_type: "pay-by-square",
};

let clients: Row[] = [];
let invoices: Row[] = [];
let items: Row[] = [];
let nextClientId = 1;
let nextInvoiceId = 1;
let nextItemId = 1;

function takeId(given: unknown, next: number): [number, number] {
  const id = typeof given === "number" ? given : next;
  return [id, Math.max(next, id + 1)];
}

const byId = (rows: Row[], id: unknown) => rows.find((row) => row.id === id);

const CLIENT_TEXTS = [
  "address",
  "city",
  "postal_code",
  "country",
  "ico",
  "dic",
  "ic_dph",
  "email",
  "phone",
];

const companySelects: readonly Rule<Row[]>[] = [
  // The check whether a company file already holds tables: here it never does.
  { marker: "FROM sqlite_schema", run: () => [{ count: 0 }] },
  { marker: "SELECT * FROM company", run: () => [{ ...mockCompany }] },
  { marker: "SELECT COUNT(*) as count FROM company", run: () => [{ count: 1 }] },
  { marker: "SELECT * FROM clients WHERE id", run: (_q, v) => [byId(clients, v[0]) as Row] },
  { marker: "SELECT * FROM clients", run: () => clients.map((c) => ({ ...c })) },
  { marker: "SELECT * FROM invoices WHERE id", run: (_q, v) => [byId(invoices, v[0]) as Row] },
  { marker: "SELECT * FROM invoices", run: () => invoices.map((i) => ({ ...i })) },
  {
    marker: "SELECT * FROM invoice_items WHERE invoice_id",
    run: (_q, v) => items.filter((item) => item.invoice_id === v[0]).map((i) => ({ ...i })),
  },
  { marker: "SELECT * FROM invoice_items", run: () => items.map((i) => ({ ...i })) },
];

const none = (): Partial<QueryResult> => ({});

const companyExecutes: readonly Rule<Partial<QueryResult>>[] = [
  { marker: "CREATE TABLE", run: none },
  { marker: "CREATE INDEX", run: none },
  { marker: "ALTER TABLE", run: none },
  // Nothing is written anywhere, so there is nothing to roll back.
  { marker: (q) => /^\s*(BEGIN TRANSACTION|COMMIT|ROLLBACK)\s*$/.test(q), run: none },
  {
    marker: "INSERT INTO company",
    run: (query, values) => {
      const row = insertedRow(query, values);
      for (const key of Object.keys(mockCompany)) mockCompany[key] = row[key] ?? null;
      mockCompany.id = 1;
      return {};
    },
  },
  {
    marker: "INSERT INTO clients",
    run: (query, values) => {
      const given = insertedRow(query, values);
      const [id, next] = takeId(given.id, nextClientId);
      nextClientId = next;
      const client: Row = { id, name: given.name ?? "" };
      for (const column of CLIENT_TEXTS)
        client[column] = given[column] === "" ? null : (given[column] ?? null);
      client.created_at = given.created_at ?? now();
      clients.push(client);
      console.log("[MockDB] Created client:", client);
      return { lastInsertId: id };
    },
  },
  {
    marker: "UPDATE clients",
    run: (query, values) => {
      const client = byId(clients, values[values.length - 1]);
      if (client) {
        setColumns(query).forEach((column, i) => (client[column] = values[i] ?? null));
        console.log("[MockDB] Updated client:", values[values.length - 1]);
      }
      return {};
    },
  },
  {
    marker: "DELETE FROM clients",
    run: (query, values) => {
      clients = hasWhere(query) ? clients.filter((c) => c.id !== values[0]) : [];
      console.log("[MockDB] Deleted client:", values[0]);
      return {};
    },
  },
  {
    marker: "UPDATE company",
    run: (query, values) => {
      setColumns(query).forEach((column, i) => {
        if (values[i] !== null && values[i] !== undefined) mockCompany[column] = values[i];
      });
      console.log("[MockDB] Updated company:", mockCompany);
      return {};
    },
  },
  {
    marker: "INSERT INTO invoices",
    run: (query, values) => {
      const given = insertedRow(query, values);
      const [id, next] = takeId(given.id, nextInvoiceId);
      nextInvoiceId = next;
      const invoice: Row = {
        ...given,
        id,
        invoice_number: orDefault(given.invoice_number, "INV-0001"),
        client_id: orDefault(given.client_id, 1),
        issue_date: orDefault(given.issue_date, now()),
        due_date: orDefault(given.due_date, now()),
        currency: orDefault(given.currency, "EUR"),
        subtotal: orDefault(given.subtotal, 0),
        vat_amount: orDefault(given.vat_amount, 0),
        total: orDefault(given.total, 0),
        status: orDefault(given.status, "draft"),
        created_at: given.created_at ?? now(),
      };
      invoices.push(invoice);
      console.log("[MockDB] Created invoice:", invoice);
      return { lastInsertId: id };
    },
  },
  {
    marker: "INSERT INTO invoice_items",
    run: (query, values) => {
      const given = insertedRow(query, values);
      const [id, next] = takeId(given.id, nextItemId);
      nextItemId = next;
      items.push({
        id,
        invoice_id: orDefault(given.invoice_id, 1),
        description: orDefault(given.description, ""),
        quantity: orDefault(given.quantity, 1),
        unit: orDefault(given.unit, "ks"),
        unit_price: orDefault(given.unit_price, 0),
        vat_rate: orDefault(given.vat_rate, 20),
        line_total: orDefault(given.line_total, 0),
        sort_order: orDefault(given.sort_order, 0),
      });
      return {};
    },
  },
  {
    marker: "DELETE FROM invoices",
    run: (query, values) => {
      if (!hasWhere(query)) {
        invoices = [];
        items = [];
      } else {
        invoices = invoices.filter((i) => i.id !== values[0]);
        items = items.filter((item) => item.invoice_id !== values[0]);
      }
      return {};
    },
  },
  {
    marker: "DELETE FROM invoice_items",
    run: (query, values) => {
      items = hasWhere(query) ? items.filter((item) => item.invoice_id !== values[0]) : [];
      return {};
    },
  },
  // The row stays until a backup's company row replaces it.
  { marker: "DELETE FROM company", run: none },
  // Invoice changes, paid and unpaid marks included, are not kept.
  { marker: "UPDATE invoices", run: none },
];

export const mockDatabase: DatabaseConnection = {
  async execute(query: string, values: Values = []): Promise<Partial<QueryResult>> {
    console.log("[MockDB] EXECUTE:", query, values);
    return matches(companyExecutes, query)?.run(query, values) ?? {};
  },
  async select<T>(query: string, values: Values = []): Promise<T[]> {
    console.log("[MockDB] SELECT:", query, values);
    return (matches(companySelects, query)?.run(query, values) ?? []) as T[];
  },
};

// ------------------------------------------------------- registry database

interface MockEntry {
  id: number;
  name: string;
  db_file: string;
  created_at: string;
  last_accessed: string | null;
}

const pageStart = now();
let registry: MockEntry[] = [
  {
    id: 1,
    name: "My Company",
    db_file: "company_1.db",
    created_at: pageStart,
    last_accessed: pageStart,
  },
];
let activeCompanyId = 1;
let nextRegistryId = 2;
let fileCounter: number | null = null;

const entryById = (id: unknown) => registry.find((entry) => entry.id === id);

const registrySelects: readonly Rule<Row[]>[] = [
  {
    marker: "SELECT * FROM companies_registry ORDER BY name",
    run: () => registry.map((e) => ({ ...e })),
  },
  {
    marker: "SELECT * FROM companies_registry WHERE id",
    run: (_q, v) => {
      const entry = entryById(v[0]);
      return [(entry ? { ...entry } : undefined) as Row];
    },
  },
  {
    marker: (q) => q.trimStart().startsWith("SELECT cr.*"),
    run: () => {
      const entry = entryById(activeCompanyId);
      return entry ? [{ ...entry }] : [];
    },
  },
  {
    marker: "SELECT COUNT(*) as count FROM companies_registry",
    run: () => [{ count: registry.length }],
  },
  {
    marker: "SELECT MAX(id) as max_id FROM companies_registry",
    run: () => [{ max_id: registry.reduce((max, e) => Math.max(max, e.id), 0) }],
  },
  {
    marker: "FROM registry_counters",
    run: () => (fileCounter === null ? [] : [{ value: fileCounter }]),
  },
];

const registryExecutes: readonly Rule<Partial<QueryResult>>[] = [
  { marker: "CREATE TABLE", run: none },
  {
    marker: "INSERT INTO companies_registry",
    run: (_q, values) => {
      const time = now();
      const entry: MockEntry = {
        id: nextRegistryId++,
        name: String(values[0]),
        db_file: String(values[1]),
        created_at: time,
        last_accessed: time,
      };
      registry.push(entry);
      console.log("[MockRegistryDB] Created company registry:", entry);
      return { lastInsertId: entry.id };
    },
  },
  {
    // Also the seeding statement "INSERT OR REPLACE INTO active_company ...".
    marker: "INTO active_company",
    run: (_q, values) => {
      activeCompanyId = Number(values[0] ?? values[1] ?? 1);
      console.log("[MockRegistryDB] Set active company:", activeCompanyId);
      return {};
    },
  },
  {
    marker: "UPDATE companies_registry SET name",
    run: (_q, values) => {
      const entry = entryById(values[1]);
      if (entry) entry.name = String(values[0]);
      console.log("[MockRegistryDB] Updated company registry name:", values[0]);
      return {};
    },
  },
  {
    marker: "UPDATE companies_registry SET last_accessed",
    run: (_q, values) => {
      const entry = entryById(values[0]);
      if (entry) entry.last_accessed = now();
      return {};
    },
  },
  {
    marker: "DELETE FROM companies_registry",
    run: (_q, values) => {
      registry = registry.filter((entry) => entry.id !== values[0]);
      return {};
    },
  },
  {
    marker: "INTO registry_counters",
    run: (_q, values) => {
      fileCounter = Number(values[1]);
      return {};
    },
  },
];

export const mockRegistryDatabase: DatabaseConnection = {
  async execute(query: string, values: Values = []): Promise<Partial<QueryResult>> {
    console.log("[MockRegistryDB] EXECUTE:", query, values);
    return matches(registryExecutes, query)?.run(query, values) ?? {};
  },
  async select<T>(query: string, values: Values = []): Promise<T[]> {
    console.log("[MockRegistryDB] SELECT:", query, values);
    return (matches(registrySelects, query)?.run(query, values) ?? []) as T[];
  },
};

/**
 * Whether one of the in-memory databases has a rule for the statement; the
 * tests hold every statement the storage code sends against this.
 */
export function mockRecognises(
  database: "company" | "registry",
  kind: "select" | "execute",
  query: string,
): boolean {
  const rules =
    database === "company"
      ? kind === "select"
        ? companySelects
        : companyExecutes
      : kind === "select"
        ? registrySelects
        : registryExecutes;
  return matches<unknown>(rules, query) !== undefined;
}
