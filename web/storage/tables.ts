// Every table the storage code uses, described once. The CREATE and ALTER
// statements, the column lists of inserts, updates and backups, and the rows
// of the in-memory databases all come from these descriptions, so a column
// added here reaches each of them.

export interface ColumnDescription {
  readonly name: string;
  /** Type and constraints as written after the name in CREATE TABLE and ALTER TABLE. */
  readonly sql: string;
  /**
   * Position in the migration list (which runs across tables, in this order)
   * for a column that files of earlier layouts may lack.
   */
  readonly migration?: number;
  /** Added only by the migration; CREATE TABLE leaves it out. */
  readonly migrationOnly?: boolean;
}

export interface TableDescription {
  readonly name: string;
  readonly columns: readonly ColumnDescription[];
  /** Table constraints written after the columns. */
  readonly constraints?: readonly string[];
}

/** The column names of a table, as a union. */
export type ColumnOf<T extends TableDescription> = T["columns"][number]["name"];

// A party of an invoice, the issuing company or a client: its name, address
// and company, tax and VAT numbers.
const PARTY_COLUMNS = [
  { name: "name", sql: "TEXT NOT NULL" },
  { name: "address", sql: "TEXT" },
  { name: "city", sql: "TEXT" },
  { name: "postal_code", sql: "TEXT" },
  { name: "country", sql: "TEXT" },
  { name: "ico", sql: "TEXT" },
  { name: "dic", sql: "TEXT" },
  { name: "ic_dph", sql: "TEXT" },
] as const;

export const COMPANY_TABLE = {
  name: "company",
  columns: [
    { name: "id", sql: "INTEGER PRIMARY KEY" },
    ...PARTY_COLUMNS,
    { name: "bank_account", sql: "TEXT" },
    { name: "iban", sql: "TEXT" },
    { name: "swift", sql: "TEXT" },
    { name: "logo_path", sql: "TEXT" },
    { name: "invoice_prefix", sql: "TEXT DEFAULT 'INV'" },
    { name: "next_invoice_number", sql: "INTEGER DEFAULT 1" },
    { name: "locale", sql: "TEXT DEFAULT 'sk'" },
    { name: "is_vat_payer", sql: "INTEGER DEFAULT 1", migration: 1 },
    // The double-quoted word is read by the engine as the text default.
    { name: "pdf_layout", sql: 'TEXT DEFAULT "classic"', migration: 2, migrationOnly: true },
    { name: "interface_language", sql: "TEXT", migration: 6, migrationOnly: true },
    { name: "export_directory", sql: "TEXT", migration: 7, migrationOnly: true },
    { name: "template_path", sql: "TEXT", migration: 8, migrationOnly: true },
    { name: "qr_code_type", sql: "TEXT", migration: 9, migrationOnly: true },
  ],
} as const satisfies TableDescription;

export const CLIENTS_TABLE = {
  name: "clients",
  columns: [
    { name: "id", sql: "INTEGER PRIMARY KEY AUTOINCREMENT" },
    ...PARTY_COLUMNS,
    { name: "email", sql: "TEXT" },
    { name: "phone", sql: "TEXT" },
    { name: "created_at", sql: "DATETIME DEFAULT CURRENT_TIMESTAMP" },
  ],
} as const satisfies TableDescription;

export const INVOICES_TABLE = {
  name: "invoices",
  columns: [
    { name: "id", sql: "INTEGER PRIMARY KEY AUTOINCREMENT" },
    { name: "invoice_number", sql: "TEXT UNIQUE NOT NULL" },
    { name: "client_id", sql: "INTEGER NOT NULL" },
    { name: "issue_date", sql: "DATE NOT NULL" },
    { name: "due_date", sql: "DATE NOT NULL" },
    { name: "delivery_date", sql: "DATE" },
    { name: "payment_date", sql: "DATE", migration: 3 },
    { name: "payment_method", sql: "TEXT" },
    { name: "currency", sql: "TEXT DEFAULT 'EUR'" },
    { name: "subtotal", sql: "REAL NOT NULL" },
    { name: "vat_amount", sql: "REAL NOT NULL" },
    { name: "total", sql: "REAL NOT NULL" },
    { name: "notes", sql: "TEXT" },
    { name: "original_isdoc", sql: "TEXT", migration: 4 },
    { name: "isdoc_meta", sql: "TEXT", migration: 5 },
    { name: "status", sql: "TEXT DEFAULT 'draft'" },
    { name: "created_at", sql: "DATETIME DEFAULT CURRENT_TIMESTAMP" },
  ],
  constraints: ["FOREIGN KEY (client_id) REFERENCES clients(id)"],
} as const satisfies TableDescription;

export const INVOICE_ITEMS_TABLE = {
  name: "invoice_items",
  columns: [
    { name: "id", sql: "INTEGER PRIMARY KEY AUTOINCREMENT" },
    { name: "invoice_id", sql: "INTEGER NOT NULL" },
    { name: "description", sql: "TEXT NOT NULL" },
    { name: "quantity", sql: "REAL NOT NULL" },
    { name: "unit", sql: "TEXT DEFAULT 'ks'" },
    { name: "unit_price", sql: "REAL NOT NULL" },
    { name: "vat_rate", sql: "REAL NOT NULL" },
    { name: "line_total", sql: "REAL NOT NULL" },
    { name: "sort_order", sql: "INTEGER DEFAULT 0" },
  ],
  constraints: ["FOREIGN KEY (invoice_id) REFERENCES invoices(id) ON DELETE CASCADE"],
} as const satisfies TableDescription;

/** The tables of a company database, in the order they are created. */
export const COMPANY_TABLES = [
  COMPANY_TABLE,
  CLIENTS_TABLE,
  INVOICES_TABLE,
  INVOICE_ITEMS_TABLE,
] as const;

export const COMPANIES_REGISTRY_TABLE = {
  name: "companies_registry",
  columns: [
    { name: "id", sql: "INTEGER PRIMARY KEY AUTOINCREMENT" },
    { name: "name", sql: "TEXT NOT NULL" },
    { name: "db_file", sql: "TEXT UNIQUE NOT NULL" },
    { name: "created_at", sql: "DATETIME DEFAULT CURRENT_TIMESTAMP" },
    { name: "last_accessed", sql: "DATETIME" },
  ],
} as const satisfies TableDescription;

export const ACTIVE_COMPANY_TABLE = {
  name: "active_company",
  columns: [
    { name: "id", sql: "INTEGER PRIMARY KEY CHECK (id = 1)" },
    { name: "company_id", sql: "INTEGER NOT NULL" },
  ],
  constraints: ["FOREIGN KEY (company_id) REFERENCES companies_registry(id)"],
} as const satisfies TableDescription;

// The last number given to a company database file. File names come from it,
// so a number is never handed out twice, also after its company was deleted
// (its file stays on disk).
export const REGISTRY_COUNTERS_TABLE = {
  name: "registry_counters",
  columns: [
    { name: "name", sql: "TEXT PRIMARY KEY" },
    { name: "value", sql: "INTEGER NOT NULL" },
  ],
} as const satisfies TableDescription;

/** The tables of the registry database, in the order they are created. */
export const REGISTRY_TABLES = [
  COMPANIES_REGISTRY_TABLE,
  ACTIVE_COMPANY_TABLE,
  REGISTRY_COUNTERS_TABLE,
] as const;

/** The column names of a table in stored order (a new file's order). */
export function columnsOf<T extends TableDescription>(table: T): ColumnOf<T>[] {
  return table.columns.map((column) => column.name as ColumnOf<T>);
}

/** The columns of a table without the `left` ones, in stored order. */
export function columnsWithout<T extends TableDescription, L extends ColumnOf<T>>(
  table: T,
  ...left: L[]
): Exclude<ColumnOf<T>, L>[] {
  return columnsOf(table).filter(
    (column): column is Exclude<ColumnOf<T>, L> => !(left as string[]).includes(column),
  );
}

/** "CREATE TABLE IF NOT EXISTS" with every column except those only the migration adds. */
export function createTableStatement(table: TableDescription): string {
  const lines = [
    ...table.columns
      .filter((column) => !column.migrationOnly)
      .map((column) => `${column.name} ${column.sql}`),
    ...(table.constraints ?? []),
  ];
  return `CREATE TABLE IF NOT EXISTS ${table.name} (\n  ${lines.join(",\n  ")}\n)`;
}

export interface Migration {
  table: string;
  column: string;
  sql: string;
}

/**
 * The migration list of a set of tables: one ALTER TABLE ... ADD COLUMN for
 * each column that has a migration position, in that order.
 */
export function migrationsOf(tables: readonly TableDescription[]): Migration[] {
  return tables
    .flatMap((table) =>
      table.columns
        .filter((column) => column.migration !== undefined)
        .map((column) => ({ table: table.name, column, order: column.migration ?? 0 })),
    )
    .sort((a, b) => a.order - b.order)
    .map(({ table, column }) => ({
      table,
      column: column.name,
      sql: `ALTER TABLE ${table} ADD COLUMN ${column.name} ${column.sql}`,
    }));
}

/** "INSERT INTO table (a, b) VALUES (?, ?)" for the given columns. */
export function insertStatement(table: TableDescription, columns: readonly string[]): string {
  return `INSERT INTO ${table.name} (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")})`;
}

/**
 * The keys of a field object that an update writes, in the object's own key
 * order, without the `skipped` ones. A key that is not a column of the table
 * is refused here, before any SQL text is built.
 */
export function updateKeys(
  fields: object,
  table: TableDescription,
  skipped: readonly string[],
): string[] {
  const columns: readonly string[] = columnsOf(table);
  const keys = Object.keys(fields).filter((key) => !skipped.includes(key));
  const unknown = keys.find((key) => !columns.includes(key));
  if (unknown !== undefined) throw new Error(`Unknown field: ${unknown}`);
  return keys;
}
