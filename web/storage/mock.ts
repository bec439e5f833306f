// The in-memory databases used when the page runs in an ordinary browser,
// without the desktop host: one for the registry and one company database
// shared by every registry entry. They recognise each statement the storage
// code sends by a marker text it contains and answer from lists held in
// memory; a reload of the page starts from the initial contents again.
//
// A statement that no rule recognises changes nothing. It means the storage
// code sends something these databases were not taught, so it is reported: as
// an error on the console, or thrown when the databases are made strict (tests).
import type { DatabaseConnection, QueryResult, SqlValue } from "./sql";
import {
  CLIENTS_TABLE,
  COMPANY_TABLE,
  INVOICES_TABLE,
  INVOICE_ITEMS_TABLE,
  columnsOf,
  type TableDescription,
} from "./tables";

type Row = Record<string, unknown>;
type Values = readonly SqlValue[];

interface Rule<S, R> {
  /** A text the statement contains, or a test of the whole statement. */
  marker: string | ((query: string) => boolean);
  run(state: S, query: string, values: Values): R;
}

function matches<S, R>(rules: readonly Rule<S, R>[], query: string): Rule<S, R> | undefined {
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

/** A row of the table with every column set to `fill`, then the given columns' values. */
function tableRow(table: TableDescription, fill: unknown, given: Row = {}): Row {
  const row: Row = {};
  for (const column of columnsOf(table)) row[column] = given[column] ?? fill;
  return row;
}

const copies = (rows: Row[]) => rows.map((row) => ({ ...row }));

// A given id (a backup's) is kept, so a restore keeps its references; the
// counter moves past it.
function takeId(given: unknown, next: number): [number, number] {
  const id = typeof given === "number" ? given : next;
  return [id, Math.max(next, id + 1)];
}

const byId = (rows: Row[], id: unknown) => rows.find((row) => row.id === id);

// ------------------------------------------------------- company database

interface CompanyState {
  company: Row;
  clients: Row[];
  invoices: Row[];
  items: Row[];
  nextClientId: number;
  nextInvoiceId: number;
  nextItemId: number;
}

function initialCompanyState(): CompanyState {
  return {
    company: {
      ...tableRow(COMPANY_TABLE, ""),
      id: 1,
      name: "My Company",
      invoice_prefix: "INV",
      next_invoice_number: 1,
      locale: "sk",
      is_vat_payer: true,
      pdf_layout: "classic",
      interface_language: null,
      qr_code_type: "pay-by-square",
    },
    clients: [],
    invoices: [],
    items: [],
    nextClientId: 1,
    nextInvoiceId: 1,
    nextItemId: 1,
  };
}

type CompanyRule<R> = Rule<CompanyState, R>;

const companySelects: readonly CompanyRule<Row[]>[] = [
  { marker: "SELECT * FROM company", run: (st) => [{ ...st.company }] },
  { marker: "SELECT COUNT(*) as count FROM company", run: () => [{ count: 1 }] },
  {
    // The invoice number: the counter is read and advanced in one statement.
    marker: "UPDATE company SET next_invoice_number = next_invoice_number + 1",
    run: (st) => {
      const counter = st.company.next_invoice_number;
      st.company.next_invoice_number = Number(counter) + 1;
      return [{ invoice_prefix: st.company.invoice_prefix, counter }];
    },
  },
  {
    marker: "SELECT * FROM clients WHERE id",
    run: (st, _q, v) => [byId(st.clients, v[0]) as Row],
  },
  { marker: "SELECT * FROM clients", run: (st) => copies(st.clients) },
  {
    marker: "SELECT * FROM invoices WHERE id",
    run: (st, _q, v) => [byId(st.invoices, v[0]) as Row],
  },
  { marker: "SELECT * FROM invoices", run: (st) => copies(st.invoices) },
  {
    marker: "SELECT * FROM invoice_items WHERE invoice_id",
    run: (st, _q, v) => copies(st.items.filter((item) => item.invoice_id === v[0])),
  },
  // A backup export reads every item.
  { marker: "SELECT * FROM invoice_items", run: (st) => copies(st.items) },
];

const none = (): Partial<QueryResult> => ({});

const companyExecutes: readonly CompanyRule<Partial<QueryResult>>[] = [
  { marker: "CREATE TABLE", run: none },
  { marker: "CREATE INDEX", run: none },
  { marker: "ALTER TABLE", run: none },
  // Nothing is written anywhere, so there is nothing to roll back.
  { marker: (q) => /^\s*(BEGIN TRANSACTION|COMMIT|ROLLBACK)\s*$/.test(q), run: none },
  {
    // Only a restore writes the company row: it brings the backup's counter
    // along, so the next number does not repeat a restored invoice's.
    marker: "INSERT INTO company",
    run: (st, query, values) => {
      st.company = { ...tableRow(COMPANY_TABLE, null, insertedRow(query, values)), id: 1 };
      return {};
    },
  },
  {
    marker: "INSERT INTO clients",
    run: (st, query, values) => {
      const given = insertedRow(query, values);
      const [id, next] = takeId(given.id, st.nextClientId);
      st.nextClientId = next;
      const client = tableRow(CLIENTS_TABLE, null, given);
      for (const [column, value] of Object.entries(client)) if (value === "") client[column] = null;
      Object.assign(client, { id, name: given.name ?? "", created_at: given.created_at ?? now() });
      st.clients.push(client);
      console.log("[MockDB] Created client:", client);
      return { lastInsertId: id };
    },
  },
  {
    marker: "UPDATE clients",
    run: (st, query, values) => {
      const client = byId(st.clients, values[values.length - 1]);
      if (client) {
        setColumns(query).forEach((column, i) => (client[column] = values[i] ?? null));
        console.log("[MockDB] Updated client:", values[values.length - 1]);
      }
      return {};
    },
  },
  {
    // Without a WHERE clause (a restore clearing the company) the list is emptied.
    marker: "DELETE FROM clients",
    run: (st, query, values) => {
      st.clients = hasWhere(query) ? st.clients.filter((c) => c.id !== values[0]) : [];
      console.log("[MockDB] Deleted client:", values[0]);
      return {};
    },
  },
  {
    marker: "UPDATE company",
    run: (st, query, values) => {
      setColumns(query).forEach((column, i) => {
        if (values[i] !== null && values[i] !== undefined) st.company[column] = values[i];
      });
      console.log("[MockDB] Updated company:", st.company);
      return {};
    },
  },
  {
    marker: "INSERT INTO invoices",
    run: (st, query, values) => {
      const given = insertedRow(query, values);
      const [id, next] = takeId(given.id, st.nextInvoiceId);
      st.nextInvoiceId = next;
      const invoice: Row = {
        ...tableRow(INVOICES_TABLE, null, given),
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
      st.invoices.push(invoice);
      console.log("[MockDB] Created invoice:", invoice);
      return { lastInsertId: id };
    },
  },
  {
    marker: "INSERT INTO invoice_items",
    run: (st, query, values) => {
      const given = insertedRow(query, values);
      const [id, next] = takeId(given.id, st.nextItemId);
      st.nextItemId = next;
      st.items.push({
        ...tableRow(INVOICE_ITEMS_TABLE, null, given),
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
    run: (st, query, values) => {
      if (!hasWhere(query)) {
        st.invoices = [];
        st.items = [];
      } else {
        st.invoices = st.invoices.filter((i) => i.id !== values[0]);
        st.items = st.items.filter((item) => item.invoice_id !== values[0]);
      }
      return {};
    },
  },
  {
    marker: "DELETE FROM invoice_items",
    run: (st, query, values) => {
      st.items = hasWhere(query) ? st.items.filter((item) => item.invoice_id !== values[0]) : [];
      return {};
    },
  },
  // The row stays until a backup's company row replaces it.
  { marker: "DELETE FROM company", run: none },
  // Invoice changes, paid and unpaid marks included, are not kept.
  { marker: "UPDATE invoices", run: none },
];

// ------------------------------------------------------- registry database

interface MockEntry {
  id: number;
  name: string;
  db_file: string;
  created_at: string;
  last_accessed: string | null;
}

interface RegistryState {
  entries: MockEntry[];
  activeCompanyId: number;
  nextRegistryId: number;
  fileCounter: number | null;
}

function initialRegistryState(): RegistryState {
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

const registrySelects: readonly RegistryRule<Row[]>[] = [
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

const registryExecutes: readonly RegistryRule<Partial<QueryResult>>[] = [
  { marker: "CREATE TABLE", run: none },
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
];

// ------------------------------------------------------- the two databases

export interface MockOptions {
  /** Throw on a statement that no rule recognises, instead of only reporting it. */
  strict?: boolean;
}

export interface MockDatabases {
  company: DatabaseConnection;
  registry: DatabaseConnection;
}

function mockDatabase<S>(
  label: string,
  state: S,
  selects: readonly Rule<S, Row[]>[],
  executes: readonly Rule<S, Partial<QueryResult>>[],
  options: MockOptions,
): DatabaseConnection {
  function rule<R>(rules: readonly Rule<S, R>[], query: string): Rule<S, R> | undefined {
    const found = matches(rules, query);
    if (!found) {
      const message = `${label} Statement not recognised: ${query}`;
      if (options.strict) throw new Error(message);
      console.error(message);
    }
    return found;
  }
  return {
    async execute(query: string, values: Values = []): Promise<Partial<QueryResult>> {
      console.log(`${label} EXECUTE:`, query, values);
      return rule(executes, query)?.run(state, query, values) ?? {};
    },
    async select<T>(query: string, values: Values = []): Promise<T[]> {
      console.log(`${label} SELECT:`, query, values);
      return (rule(selects, query)?.run(state, query, values) ?? []) as T[];
    },
  };
}

/** A fresh pair of in-memory databases with their initial contents. */
export function createMockDatabases(options: MockOptions = {}): MockDatabases {
  return {
    company: mockDatabase(
      "[MockDB]",
      initialCompanyState(),
      companySelects,
      companyExecutes,
      options,
    ),
    registry: mockDatabase(
      "[MockRegistryDB]",
      initialRegistryState(),
      registrySelects,
      registryExecutes,
      options,
    ),
  };
}

/**
 * Whether one of the in-memory databases has a rule for the statement; the
 * tests hold every statement the storage code sends against this.
 */
export function mockRecognises(
  database: "company" | "registry",
  kind: "select" | "execute",
  query: string,
): boolean {
  const rules: readonly Rule<never, unknown>[] =
    database === "company"
      ? kind === "select"
        ? companySelects
        : companyExecutes
      : kind === "select"
        ? registrySelects
        : registryExecutes;
  return matches(rules, query) !== undefined;
}
