// The in-memory company database: the company row, the clients, the invoices
// and their items in lists, and the rules that answer the statements storage
// sends to a company database.
import type { QueryResult } from "./sql";
import {
  CLIENTS_TABLE,
  COMPANY_TABLE,
  COMPANY_TABLES,
  INVOICES_TABLE,
  INVOICE_ITEMS_TABLE,
  columnsOf,
} from "./tables";
import {
  byId,
  copies,
  hasWhere,
  insertedRow,
  none,
  now,
  orDefault,
  setColumns,
  tableRow,
  takeId,
  type Row,
  type Rule,
} from "./mockStatements";

/** Invoices as the lists read them: without the imported document and its metadata. */
const invoiceRows = (rows: Row[]) =>
  rows.map(({ original_isdoc: _document, isdoc_meta: _meta, ...row }) => row);

export interface CompanyState {
  company: Row;
  clients: Row[];
  invoices: Row[];
  items: Row[];
  nextClientId: number;
  nextInvoiceId: number;
  nextItemId: number;
}

export function initialCompanyState(): CompanyState {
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

export const companySelects: readonly CompanyRule<Row[]>[] = [
  // A fresh in-memory database holds no layout number, so every opening runs the steps.
  { marker: "PRAGMA user_version", run: () => [{ user_version: 0 }] },
  // The in-memory tables hold every column.
  {
    marker: "PRAGMA table_info(",
    run: (_st, query) => {
      const table = COMPANY_TABLES.find((t) => query.includes(`(${t.name})`));
      return table ? columnsOf(table).map((name) => ({ name })) : [];
    },
  },
  // The dashboard's summary, worked out from the lists as the database would.
  {
    marker: "AS unpaid_invoices",
    run: (st) => [
      {
        total_invoices: st.invoices.length,
        unpaid_invoices: st.invoices.filter((i) => i.status === "sent").length,
        total_clients: st.clients.length,
      },
    ],
  },
  {
    marker: "SUM(total) AS amount",
    run: (st) => {
      const sums = new Map<string, number>();
      for (const i of st.invoices) {
        if (i.status !== "paid" || typeof i.total !== "number") continue;
        const currency = typeof i.currency === "string" ? i.currency : "";
        sums.set(currency, (sums.get(currency) ?? 0) + i.total);
      }
      return Array.from(sums, ([currency, amount]) => ({ currency, amount }));
    },
  },
  {
    marker: "FROM invoices ORDER BY created_at DESC LIMIT 5",
    run: (st) => invoiceRows(st.invoices).slice(0, 5),
  },
  { marker: "FROM invoices ORDER BY created_at DESC", run: (st) => invoiceRows(st.invoices) },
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
    // The client of an invoice, read together with the invoice.
    marker: "SELECT * FROM clients WHERE id = (SELECT client_id FROM invoices WHERE id",
    run: (st, _q, v) => [byId(st.clients, byId(st.invoices, v[0])?.client_id) as Row],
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
  {
    // Whether a number is held already, before a new invoice takes it.
    marker: "SELECT 1 FROM invoices WHERE invoice_number",
    run: (st, _q, v) =>
      st.invoices.filter((invoice) => invoice.invoice_number === v[0]).map(() => ({ 1: 1 })),
  },
  { marker: "SELECT * FROM invoices", run: (st) => copies(st.invoices) },
  {
    marker: "SELECT * FROM invoice_items WHERE invoice_id",
    run: (st, _q, v) => copies(st.items.filter((item) => item.invoice_id === v[0])),
  },
  // A backup export reads every item.
  { marker: "SELECT * FROM invoice_items", run: (st) => copies(st.items) },
];

export const companyExecutes: readonly CompanyRule<Partial<QueryResult>>[] = [
  { marker: "CREATE TABLE", run: none },
  { marker: "CREATE INDEX", run: none },
  { marker: "ALTER TABLE", run: none },
  { marker: "PRAGMA user_version =", run: none },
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
