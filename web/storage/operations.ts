// Data access: every read and change of the current company's data. Each
// operation takes the current company connection when it begins and sends its
// statements through it one after another. Nothing is cached here.
import { CLIENT_COLUMNS, COMPANY_COLUMNS, INVOICE_COLUMNS, updateKeys } from "./columns";
import { getDatabase } from "./connection";
import { getActiveRegistryEntry, renameRegistryEntry } from "./registry";
import { exclusive, inTransaction } from "./serial";
import type { DatabaseConnection } from "./sql";
import type {
  Client,
  ClientFields,
  ClientInput,
  Company,
  CompanyFields,
  Invoice,
  InvoiceFields,
  InvoiceInput,
  InvoiceItem,
  InvoiceItemInput,
  InvoiceWithItems,
  StoredCompany,
} from "./types";

/** An error whose message is `prefix` and the cause's message, or "Unknown error" for a non-error cause. */
function failure(prefix: string, logLine: string, cause: unknown): Error {
  console.error(logLine, cause);
  return new Error(prefix + (cause instanceof Error ? cause.message : "Unknown error"));
}

/** A write outside a transaction, queued behind any transaction on the same database. */
function write(db: DatabaseConnection, query: string, values: readonly unknown[] = []) {
  return exclusive(db, () => db.execute(query, values));
}

function setClause(keys: readonly string[]): string {
  return keys.map((key) => `${key} = ?`).join(", ");
}

/** Today's calendar date where the user is, as "YYYY-MM-DD". */
export function localDate(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** The prefix, a hyphen and the counter with at least four digits: "INV-0001", "INV-12345". */
export function formatInvoiceNumber(prefix: string, counter: number): string {
  return `${prefix}-${String(counter).padStart(4, "0")}`;
}

// ---------------------------------------------------------------- company

/**
 * The company row, with `is_vat_payer` as a boolean and an unset
 * `qr_code_type` replaced by the country's default kind; null when there is none.
 */
export async function getCompany(): Promise<Company | null> {
  const db = await getDatabase();
  const [row] = await db.select<StoredCompany>("SELECT * FROM company WHERE id = 1");
  if (!row) return null;
  return {
    ...row,
    is_vat_payer: Boolean(row.is_vat_payer),
    qr_code_type: row.qr_code_type
      ? row.qr_code_type
      : row.locale === "cz"
        ? "qr-platba"
        : "pay-by-square",
  };
}

/**
 * Writes the given columns of the company row (an undefined value as NULL, a
 * boolean `is_vat_payer` as 1 or 0). A non-empty `name` renames the active
 * company's registry entry too.
 */
export async function updateCompany(fields: CompanyFields): Promise<void> {
  try {
    const db = await getDatabase();
    const data: Record<string, unknown> = { ...fields };
    if (typeof data.is_vat_payer === "boolean") data.is_vat_payer = data.is_vat_payer ? 1 : 0;
    const keys = updateKeys(data, COMPANY_COLUMNS, ["id"]);
    if (keys.length === 0) throw new Error("No fields to update");
    await write(
      db,
      `UPDATE company SET ${setClause(keys)} WHERE id = 1`,
      keys.map((key) => data[key] ?? null),
    );

    if (typeof fields.name === "string" && fields.name !== "") {
      const entry = await getActiveRegistryEntry();
      if (entry) {
        await renameRegistryEntry(entry.id, fields.name);
        console.log("Updated company registry name to:", fields.name);
      }
    }
  } catch (cause) {
    throw failure("Failed to update company: ", "Database error updating company:", cause);
  }
}

// ---------------------------------------------------------------- clients

/** Every client, ordered by name (byte-wise: upper case before lower case). */
export async function getClients(): Promise<Client[]> {
  const db = await getDatabase();
  return db.select<Client>("SELECT * FROM clients ORDER BY name");
}

export async function getClient(id: number): Promise<Client | null> {
  const db = await getDatabase();
  const [row] = await db.select<Client>("SELECT * FROM clients WHERE id = ?", [id]);
  return row ?? null;
}

const CLIENT_FIELDS = CLIENT_COLUMNS.filter((c) => c !== "id" && c !== "created_at");

/** Inserts a client (empty optional texts as NULL) and answers its id. */
export async function createClient(client: ClientInput): Promise<number> {
  try {
    console.log("Creating client:", client);
    const db = await getDatabase();
    const data = client as Record<string, unknown>;
    const values = CLIENT_FIELDS.map((column) =>
      column === "name"
        ? data.name
        : data[column] === undefined || data[column] === ""
          ? null
          : data[column],
    );
    const result = await write(
      db,
      `INSERT INTO clients (${CLIENT_FIELDS.join(", ")}) VALUES (${CLIENT_FIELDS.map(() => "?").join(", ")})`,
      values,
    );
    const id = result.lastInsertId ?? 0;
    console.log("Created client with ID:", id);
    return id;
  } catch (cause) {
    const message = cause instanceof Error ? cause.message : "Unknown error";
    console.error("Database error creating client:", cause);
    console.error("Error details:", {
      message,
      stack: cause instanceof Error ? cause.stack : undefined,
      error: cause,
    });
    // The host's refusals are plain strings; they are kept, quoted as JSON.
    throw new Error(
      `Failed to create client: ${cause instanceof Error ? cause.message : JSON.stringify(cause)}`,
    );
  }
}

/** Writes the given columns of a client; an empty, absent, 0 or false value becomes NULL. */
export async function updateClient(id: number, fields: ClientFields): Promise<void> {
  try {
    const db = await getDatabase();
    const data = fields as Record<string, unknown>;
    const keys = updateKeys(data, CLIENT_COLUMNS, ["id", "created_at"]);
    if (keys.length === 0) throw new Error("No fields to update");
    await write(db, `UPDATE clients SET ${setClause(keys)} WHERE id = ?`, [
      ...keys.map((key) => data[key] || null),
      id,
    ]);
  } catch (cause) {
    throw failure("Failed to update client: ", "Database error updating client:", cause);
  }
}

/** Refused by the database while any invoice refers to the client. */
export async function deleteClient(id: number): Promise<void> {
  const db = await getDatabase();
  await write(db, "DELETE FROM clients WHERE id = ?", [id]);
}

// ---------------------------------------------------------------- invoices

/** Every invoice header, newest first. */
export async function getInvoices(): Promise<Invoice[]> {
  const db = await getDatabase();
  return db.select<Invoice>("SELECT * FROM invoices ORDER BY created_at DESC");
}

/** The invoice with its items and client; null when the invoice or its client is missing. */
export async function getInvoiceWithItems(id: number): Promise<InvoiceWithItems | null> {
  const db = await getDatabase();
  const [invoice] = await db.select<Invoice>("SELECT * FROM invoices WHERE id = ?", [id]);
  if (!invoice) return null;
  const items = await db.select<InvoiceItem>(
    "SELECT * FROM invoice_items WHERE invoice_id = ? ORDER BY sort_order",
    [id],
  );
  const client = await getClient(invoice.client_id);
  if (!client) return null;
  return { ...invoice, items, client };
}

const INSERT_INVOICE = `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, delivery_date, payment_method, currency, subtotal, vat_amount, total, notes, original_isdoc, isdoc_meta, status)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`;

const INSERT_ITEM = `INSERT INTO invoice_items (invoice_id, description, quantity, unit, unit_price, vat_rate, line_total, sort_order)
VALUES (?, ?, ?, ?, ?, ?, ?, ?)`;

async function insertItems(
  db: DatabaseConnection,
  invoiceId: number,
  items: readonly InvoiceItemInput[],
) {
  for (const item of items) {
    await db.execute(INSERT_ITEM, [
      invoiceId,
      item.description ?? null,
      item.quantity ?? null,
      item.unit ?? null,
      item.unit_price ?? null,
      item.vat_rate ?? null,
      item.line_total ?? null,
      item.sort_order ?? null,
    ]);
  }
}

/**
 * Inserts the header and the items, in one transaction: when any statement is
 * refused nothing of the invoice is stored. Answers the new invoice id.
 */
export async function createInvoice(
  invoice: InvoiceInput,
  items: readonly InvoiceItemInput[],
): Promise<number> {
  const db = await getDatabase();
  return inTransaction(db, async () => {
    const result = await db.execute(INSERT_INVOICE, [
      invoice.invoice_number ?? null,
      invoice.client_id ?? null,
      invoice.issue_date ?? null,
      invoice.due_date ?? null,
      invoice.delivery_date ?? null,
      invoice.payment_method ?? null,
      invoice.currency ?? null,
      invoice.subtotal ?? null,
      invoice.vat_amount ?? null,
      invoice.total ?? null,
      invoice.notes ?? null,
      invoice.original_isdoc || null,
      invoice.isdoc_meta || null,
      invoice.status ?? null,
    ]);
    const id = result.lastInsertId ?? 0;
    await insertItems(db, id, items);
    return id;
  });
}

/**
 * Writes the given header columns and, when an item list is passed (an empty
 * one too), replaces the items by it; all in one transaction, so a refused
 * statement leaves the invoice as it was.
 */
export async function updateInvoice(
  id: number,
  fields: InvoiceFields,
  items?: readonly InvoiceItemInput[],
): Promise<void> {
  const db = await getDatabase();
  const data = fields as Record<string, unknown>;
  const keys = updateKeys(data, INVOICE_COLUMNS, ["id", "created_at"]);
  if (keys.length === 0) throw new Error("No fields to update");
  await inTransaction(db, async () => {
    await db.execute(`UPDATE invoices SET ${setClause(keys)} WHERE id = ?`, [
      ...keys.map((key) => data[key] ?? null),
      id,
    ]);
    if (items) {
      await db.execute("DELETE FROM invoice_items WHERE invoice_id = ?", [id]);
      await insertItems(db, id, items);
    }
  });
}

/** Deletes the invoice; its items go with it. */
export async function deleteInvoice(id: number): Promise<void> {
  const db = await getDatabase();
  await write(db, "DELETE FROM invoices WHERE id = ?", [id]);
}

/**
 * The next invoice number from the company's prefix and counter. The counter
 * is advanced and stored before the number is answered, so a number is never
 * handed out twice; callers must not take two numbers at the same time.
 */
export async function generateInvoiceNumber(): Promise<string> {
  const company = await getCompany();
  if (!company) throw new Error("Company not initialized");
  const counter = company.next_invoice_number;
  const number = formatInvoiceNumber(company.invoice_prefix, counter);
  await updateCompany({ next_invoice_number: counter + 1 });
  return number;
}

/** Marks the invoice paid on `paymentDate`, by default today's local date. */
export async function markInvoiceAsPaid(id: number, paymentDate?: string): Promise<void> {
  try {
    const db = await getDatabase();
    await write(db, "UPDATE invoices SET status = ?, payment_date = ? WHERE id = ?", [
      "paid",
      paymentDate || localDate(),
      id,
    ]);
  } catch (cause) {
    throw failure(
      "Failed to mark invoice as paid: ",
      "Database error marking invoice as paid:",
      cause,
    );
  }
}

/** An unpaid invoice counts as sent; its payment date is cleared. */
export async function markInvoiceAsUnpaid(id: number): Promise<void> {
  try {
    const db = await getDatabase();
    await write(db, "UPDATE invoices SET status = ?, payment_date = NULL WHERE id = ?", [
      "sent",
      id,
    ]);
  } catch (cause) {
    throw failure(
      "Failed to mark invoice as unpaid: ",
      "Database error marking invoice as unpaid:",
      cause,
    );
  }
}
