// What a backup must hold before an import writes anything: every value of
// the right type and range for its column (built from the table
// descriptions), and rows that refer only to rows of the same file, with no
// id or invoice number given twice. The first fault found, in file order,
// refuses the whole backup; nothing is coerced or dropped.
import { z } from "zod";
import {
  CLIENTS_TABLE,
  COMPANY_TABLE,
  INVOICES_TABLE,
  INVOICE_ITEMS_TABLE,
  columnsOf,
  type TableDescription,
} from "./tables";

/** The kinds of fault, each with its English text; `{{…}}` are the fault's parameters. */
export const BACKUP_FAULT_TEXTS = {
  notList: "{{field}} is not a list",
  notObject: "{{record}} is not an object",
  missing: "{{record}}: {{field}} is missing",
  notText: "{{record}}: {{field}} is not a text",
  notNumber: "{{record}}: {{field}} is not a number",
  notWholeNumber: "{{record}}: {{field}} is not a whole number",
  tooSmall: "{{record}}: {{field}} is less than {{min}}",
  notOneOf: "{{record}}: {{field}} is not one of {{allowed}}",
  notDate: "{{record}}: {{field}} is not a date (YYYY-MM-DD)",
  notTimestamp: "{{record}}: {{field}} is not a date and time (YYYY-MM-DD HH:MM:SS)",
  notCurrency: "{{record}}: {{field}} is not a three-letter currency code",
  unknownClient: "{{record}}: client_id {{value}} names no client in the file",
  unknownInvoice: "{{record}}: invoice_id {{value}} names no invoice in the file",
  duplicateId: "{{record}}: id {{value}} is also the id of {{other}}",
  duplicateNumber: "{{record}}: the number is also that of {{other}}",
} as const;

export type BackupFaultKind = keyof typeof BACKUP_FAULT_TEXTS;

export type BackupList = "clients" | "invoices" | "invoice_items";

/**
 * A record of the file: the company row, or a row of a list by its position
 * (from 0) with its invoice number or id when the row has one of that type,
 * and a client's name when it is a text that is not empty.
 */
export type BackupRecord =
  | { list: "company" }
  | { list: BackupList; index: number; number?: string; id?: number; name?: string };

/** The English name of a record, e.g. `invoices[3] (number "FV-7/2025")` or `clients[0] (id 5)`. */
export function recordText(record: BackupRecord): string {
  if (record.list === "company") return "company";
  const place = `${record.list}[${record.index}]`;
  if (record.number !== undefined) return `${place} (number "${record.number}")`;
  if (record.id !== undefined) return `${place} (id ${record.id})`;
  return place;
}

/** Fills a fault text's parameters; an unknown one is left as written. */
export function fillText(text: string, params: Record<string, string>): string {
  return text.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => params[name] ?? whole);
}

/**
 * Why a backup is refused: the kind of fault, the record and field it was
 * found in, and the values its text names (`value`, `other`, `min`,
 * `allowed`). The message is the English text; the page words it in the
 * interface language from the same parts.
 */
export class BackupFault extends Error {
  constructor(
    readonly kind: BackupFaultKind,
    readonly record: BackupRecord | null,
    readonly field: string,
    readonly details: { value?: string; other?: BackupRecord; min?: string; allowed?: string } = {},
  ) {
    super(
      fillText(BACKUP_FAULT_TEXTS[kind], {
        record: record ? recordText(record) : "",
        field,
        value: details.value ?? "",
        other: details.other ? recordText(details.other) : "",
        min: details.min ?? "",
        allowed: details.allowed ?? "",
      }),
    );
    this.name = "BackupFault";
  }
}

// ---- one schema per table, from the table descriptions ----

const absent = (input: unknown) => input === undefined || input === null;

/** A zod error option that says "missing" for an absent value, else `kind`. */
const says = (kind: BackupFaultKind) => ({
  error: (issue: { input?: unknown }) => (absent(issue.input) ? "missing" : kind),
});

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A calendar day written YYYY-MM-DD, as the page stores dates. */
function isDay(text: string): boolean {
  const match = DATE.exec(text);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return (
    date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day
  );
}

// The database writes "YYYY-MM-DD HH:MM:SS"; the browser's in-memory
// database writes ISO 8601 with a "T", milliseconds and "Z".
const TIMESTAMP = /^(\d{4}-\d{2}-\d{2})[ T]\d{2}:\d{2}:\d{2}(\.\d+)?Z?$/;

const text = () => z.string(says("notText"));
const real = () => z.number(says("notNumber")).refine(Number.isFinite, { error: "notNumber" });
const whole = () => z.number(says("notNumber")).int({ error: "notWholeNumber" });
const id = () => whole().min(1, { error: "tooSmall:1" });
const day = () => text().refine(isDay, { error: "notDate" });
const timestamp = () =>
  text().refine(
    (value) => {
      const match = TIMESTAMP.exec(value);
      return match !== null && isDay(match[1]);
    },
    { error: "notTimestamp" },
  );
const notOneOf = (values: readonly string[]) => ({
  error: (issue: { input?: unknown }) =>
    absent(issue.input) ? "missing" : `notOneOf:${values.map((v) => `"${v}"`).join(", ")}`,
});
/** One of the listed texts. */
const oneOf = (values: readonly string[]) =>
  z.enum(values as [string, ...string[]], notOneOf(values));
/** One of the listed texts, or the empty text, which the forms read as unset. */
const choice = (values: readonly string[]) =>
  z.union([oneOf(values), z.literal("")], notOneOf(values));

const LOCALES = ["sk", "cz"] as const;
const LANGUAGES = ["sk", "cz", "en"] as const;
const LAYOUTS = ["classic", "modern", "compact"] as const;
const QR_KINDS = ["pay-by-square", "qr-platba", "epc069-12"] as const;
const STATUSES = ["draft", "sent", "paid", "cancelled"] as const;

// Columns whose values the table description alone does not narrow enough.
// A column not named here takes its SQL type: INTEGER a whole number, REAL a
// finite number, TEXT a text, DATE a day; NOT NULL makes it required.
const NARROWER: Record<string, Record<string, z.ZodType>> = {
  company: {
    next_invoice_number: id(),
    locale: choice(LOCALES),
    // Written 1 or 0; an older page wrote the flag as a boolean.
    is_vat_payer: z.union([z.literal(0), z.literal(1), z.boolean()], {
      error: (issue) => (absent(issue.input) ? "missing" : "notOneOf:0, 1"),
    }),
    pdf_layout: choice(LAYOUTS),
    interface_language: choice(LANGUAGES),
    qr_code_type: choice(QR_KINDS),
  },
  clients: { id: id(), created_at: timestamp() },
  invoices: {
    id: id(),
    invoice_number: text(),
    client_id: whole(),
    // An invoice without a delivery or payment day holds NULL or the empty text.
    delivery_date: z.union([day(), z.literal("")], says("notDate")),
    payment_date: z.union([day(), z.literal("")], says("notDate")),
    currency: text().regex(/^[A-Za-z]{3}$/, { error: "notCurrency" }),
    status: oneOf(STATUSES),
    created_at: timestamp(),
  },
  invoice_items: { id: id(), invoice_id: whole() },
};

// Columns a backup may leave out or hold as NULL although the table
// requires them, because the import writes its own value there (the name
// only when the import is given one: findBackupFault checks that).
const FILLED_BY_IMPORT: Record<string, readonly string[]> = {
  company: ["id", "name", "next_invoice_number", "is_vat_payer"],
};

// Required although the column would number a row by itself: other rows of
// the file refer to these ids, and every row the program writes has one.
const REQUIRED: Record<string, readonly string[]> = {
  clients: ["id"],
  invoices: ["id"],
  invoice_items: ["id"],
};

function columnSchema(table: TableDescription, column: TableDescription["columns"][number]) {
  const type = column.sql.split(" ")[0];
  const base =
    NARROWER[table.name]?.[column.name] ??
    (type === "INTEGER"
      ? whole()
      : type === "REAL"
        ? real()
        : type === "DATE"
          ? day()
          : type === "DATETIME"
            ? timestamp()
            : text());
  const required =
    (column.sql.includes("NOT NULL") || (REQUIRED[table.name] ?? []).includes(column.name)) &&
    !(FILLED_BY_IMPORT[table.name] ?? []).includes(column.name);
  return required ? base : base.nullish();
}

function tableSchema(table: TableDescription) {
  return z.object(
    Object.fromEntries(table.columns.map((column) => [column.name, columnSchema(table, column)])),
  );
}

const SCHEMAS = {
  company: tableSchema(COMPANY_TABLE),
  clients: tableSchema(CLIENTS_TABLE),
  invoices: tableSchema(INVOICES_TABLE),
  invoice_items: tableSchema(INVOICE_ITEMS_TABLE),
};

const LIST_TABLES = [
  ["clients", CLIENTS_TABLE],
  ["invoices", INVOICES_TABLE],
  ["invoice_items", INVOICE_ITEMS_TABLE],
] as const;

type Row = Record<string, unknown>;

const isRow = (value: unknown): value is Row =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function recordOf(list: BackupList, index: number, row: Row): BackupRecord {
  const record: BackupRecord = { list, index };
  if (list === "invoices" && typeof row.invoice_number === "string")
    record.number = row.invoice_number;
  else if (typeof row.id === "number") record.id = row.id;
  if (list === "clients" && typeof row.name === "string" && row.name !== "") record.name = row.name;
  return record;
}

/** The row's first value that its table refuses, as a fault. */
function checkRow(schema: z.ZodType, row: Row, record: BackupRecord): BackupFault | null {
  const result = schema.safeParse(row);
  if (result.success) return null;
  const issue = result.error.issues[0];
  const field = String(issue.path[0] ?? "");
  const [kind, detail] = issue.message.split(/:(.*)/s) as [BackupFaultKind, string | undefined];
  if (kind === "tooSmall") return new BackupFault(kind, record, field, { min: detail });
  if (kind === "notOneOf") return new BackupFault(kind, record, field, { allowed: detail });
  return new BackupFault(kind in BACKUP_FAULT_TEXTS ? kind : "notText", record, field);
}

/**
 * The first fault of a parsed backup, in file order (the company, then each
 * list row by row), or null when an import may write it all. Values the
 * program writes into its own backups always pass; so do older backups,
 * which may lack the columns added since and hold NULL where the tables
 * allow it. With `nameGiven` the company row may lack its name, which the
 * import replaces.
 */
export function findBackupFault(backup: unknown, nameGiven = false): BackupFault | null {
  const data = isRow(backup) ? backup : {};
  if (!isRow(data.company)) return new BackupFault("notObject", { list: "company" }, "");
  const fault = checkRow(SCHEMAS.company, data.company, { list: "company" });
  if (fault) return fault;
  if (!nameGiven && absent(data.company.name)) {
    return new BackupFault("missing", { list: "company" }, "name");
  }

  for (const [list] of LIST_TABLES) {
    if (!Array.isArray(data[list])) return new BackupFault("notList", null, list);
  }
  const clientIds = new Map<number, BackupRecord>();
  const invoiceIds = new Map<number, BackupRecord>();
  const numbers = new Map<string, BackupRecord>();
  for (const [list] of LIST_TABLES) {
    const seen = new Map<number, BackupRecord>();
    const rows = data[list] as unknown[];
    for (const [index, row] of rows.entries()) {
      if (!isRow(row)) return new BackupFault("notObject", { list, index }, "");
      const record = recordOf(list, index, row);
      const wrong = checkRow(SCHEMAS[list], row, record);
      if (wrong) return wrong;
      const rowId = row.id as number;
      const earlier = seen.get(rowId);
      if (earlier) {
        return new BackupFault("duplicateId", record, "id", {
          value: String(rowId),
          other: earlier,
        });
      }
      seen.set(rowId, record);
      if (list === "clients") clientIds.set(rowId, record);
      if (list === "invoices") {
        invoiceIds.set(rowId, record);
        const clientId = row.client_id as number;
        if (!clientIds.has(clientId)) {
          return new BackupFault("unknownClient", record, "client_id", { value: String(clientId) });
        }
        const number = row.invoice_number as string;
        const first = numbers.get(number);
        if (first)
          return new BackupFault("duplicateNumber", record, "invoice_number", { other: first });
        numbers.set(number, record);
      }
      if (list === "invoice_items" && !invoiceIds.has(row.invoice_id as number)) {
        return new BackupFault("unknownInvoice", record, "invoice_id", {
          value: String(row.invoice_id),
        });
      }
    }
  }
  return null;
}

const KNOWN_KEYS = ["version", "exported_at", "company", ...LIST_TABLES.map(([list]) => list)];

/**
 * The fields of a backup that no table of this program holds, which an
 * import leaves out: "company.x", "invoices.y" (each once, in the order they
 * first appear) and unknown keys of the file itself.
 */
export function leftOutFields(backup: unknown): string[] {
  if (!isRow(backup)) return [];
  const found = new Set<string>();
  for (const key of Object.keys(backup)) if (!KNOWN_KEYS.includes(key)) found.add(key);
  const note = (name: string, table: TableDescription, row: unknown) => {
    if (!isRow(row)) return;
    const columns: readonly string[] = columnsOf(table);
    for (const key of Object.keys(row)) if (!columns.includes(key)) found.add(`${name}.${key}`);
  };
  note("company", COMPANY_TABLE, backup.company);
  for (const [list, table] of LIST_TABLES) {
    const rows = backup[list];
    if (Array.isArray(rows)) for (const row of rows) note(list, table, row);
  }
  return [...found];
}
