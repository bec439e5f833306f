// Data access: every read and change of the current company's data. Each
// operation takes the current company connection when it begins and sends its
// statements through it one after another; only the reads of one invoice with
// its items and client go together. Nothing is cached here.
import { isVatPayerWhenSet, qrCodeTypeOf } from "./companyRules";
import type { CompanyConnection } from "./connection";
import { failure } from "./failure";
import type { Registry } from "./registry";
import type { Serial } from "./serial";
import type { DatabaseConnection } from "./sql";
import {
  CLIENTS_TABLE,
  COMPANY_TABLE,
  INVOICES_TABLE,
  INVOICE_ITEMS_TABLE,
  columnsWithout,
  insertStatement,
  updateKeys,
} from "./tables";
import type {
  Client,
  ClientFields,
  ClientInput,
  Company,
  CompanyFields,
  DashboardSummary,
  Invoice,
  InvoiceFields,
  InvoiceInput,
  InvoiceItem,
  InvoiceItemInput,
  InvoiceRow,
  InvoiceWithItems,
  QrCodeType,
  StoredCompany,
} from "./types";
import { messageOf } from "../bridge/rejection";

/**
 * A client that invoices refer to, which cannot be deleted. The message is
 * English for the log; the page says it in the interface language.
 */
export class ClientHasInvoices extends Error {
  constructor(readonly clientId: number) {
    super(`Failed to delete client ${clientId}: invoices refer to it`);
    this.name = "ClientHasInvoices";
  }
}

export const SUMMARY_COUNTS = `SELECT (SELECT COUNT(*) FROM invoices) AS total_invoices,
  (SELECT COUNT(*) FROM invoices WHERE status = 'sent') AS unpaid_invoices,
  (SELECT COUNT(*) FROM clients) AS total_clients`;

// The position among the paid invoices newest first orders the currencies as
// the dashboard met them when it summed the whole list.
export const PAID_BY_CURRENCY = `SELECT currency, SUM(total) AS amount FROM (
  SELECT CASE WHEN typeof(currency) = 'text' THEN currency ELSE '' END AS currency, total,
    ROW_NUMBER() OVER (ORDER BY created_at DESC) AS position
  FROM invoices WHERE status = 'paid' AND typeof(total) IN ('integer', 'real'))
GROUP BY currency ORDER BY MIN(position)`;

/**
 * Every invoice as the lists hold it, newest first. An imported invoice keeps
 * its whole ISDOC document, which the lists never show; left out, a company of
 * imported invoices does not send every document to the page at each start.
 */
export const INVOICE_ROWS = `SELECT ${columnsWithout(INVOICES_TABLE, "original_isdoc", "isdoc_meta").join(", ")}
  FROM invoices ORDER BY created_at DESC`;

export const RECENT_INVOICES = `${INVOICE_ROWS} LIMIT 5`;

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

/** The company row as `getCompany` presents it. */
function presentCompany(row: StoredCompany): Company {
  return {
    ...row,
    is_vat_payer: isVatPayerWhenSet(row.is_vat_payer),
    qr_code_type: qrCodeTypeOf(row) as QrCodeType,
  };
}

// The columns the inserts write; ids and creation times come from the database.
const CLIENT_FIELDS = columnsWithout(CLIENTS_TABLE, "id", "created_at");
const INVOICE_FIELDS = columnsWithout(INVOICES_TABLE, "id", "payment_date", "created_at");
const ITEM_FIELDS = columnsWithout(INVOICE_ITEMS_TABLE, "id");

const INSERT_CLIENT = insertStatement(CLIENTS_TABLE, CLIENT_FIELDS);
const INSERT_INVOICE = insertStatement(INVOICES_TABLE, INVOICE_FIELDS);
const INSERT_ITEM = insertStatement(INVOICE_ITEMS_TABLE, ITEM_FIELDS);

/** The insert values of a client: empty or absent optional texts as NULL. */
function clientValues(client: ClientInput): unknown[] {
  const data = client as Record<string, unknown>;
  return CLIENT_FIELDS.map((column) =>
    column === "name"
      ? data.name
      : data[column] === undefined || data[column] === ""
        ? null
        : data[column],
  );
}

// Reads and advances the counter in one statement, so two numbers taken at
// the same time (an effect that runs twice) are never the same.
const TAKE_INVOICE_NUMBER =
  "UPDATE company SET next_invoice_number = next_invoice_number + 1 WHERE id = 1 RETURNING invoice_prefix, next_invoice_number - 1 AS counter";

const NUMBER_HELD = "SELECT 1 FROM invoices WHERE invoice_number = ? LIMIT 1";

export type Operations = ReturnType<typeof createOperations>;

export function createOperations(
  connection: CompanyConnection,
  registry: Registry,
  serial: Serial,
) {
  const { getDatabase } = connection;

  /**
   * The database of the company a change was made for: `dbFile` when given
   * (the company the screen showed when the user made it, even if another
   * became current since), else the current company.
   */
  async function companyDatabase(dbFile: string | undefined): Promise<DatabaseConnection> {
    return dbFile === undefined ? getDatabase() : connection.connectionTo(dbFile);
  }

  /** A write outside a transaction, queued behind any transaction on the same database. */
  function write(db: DatabaseConnection, query: string, values: readonly unknown[] = []) {
    return serial.exclusive(db, () => db.execute(query, values));
  }

  // ---------------------------------------------------------------- company

  /**
   * The company row, with `is_vat_payer` as a boolean and an unset
   * `qr_code_type` replaced by the country's default kind (companyRules.ts);
   * null when there is none. Read from the company database `dbFile` when one
   * is named.
   */
  async function getCompany(dbFile?: string): Promise<Company | null> {
    const db = await companyDatabase(dbFile);
    const [row] = await db.select<StoredCompany>("SELECT * FROM company WHERE id = 1");
    return row ? presentCompany(row) : null;
  }

  /**
   * Writes the given columns of the company row (an undefined value as NULL, a
   * boolean `is_vat_payer` as 1 or 0). A non-empty `name` renames the
   * company's registry entry too.
   *
   * `dbFile` names the company the change was made for; the write goes there
   * even when the user switched to another company meanwhile. Without it the
   * change is the current company's.
   */
  async function updateCompany(fields: CompanyFields, dbFile?: string): Promise<void> {
    try {
      const db = await companyDatabase(dbFile);
      const data: Record<string, unknown> = { ...fields };
      if (typeof data.is_vat_payer === "boolean") data.is_vat_payer = data.is_vat_payer ? 1 : 0;
      const keys = updateKeys(data, COMPANY_TABLE, ["id"]);
      if (keys.length === 0) throw new Error("No fields to update");
      await write(
        db,
        `UPDATE company SET ${setClause(keys)} WHERE id = 1`,
        keys.map((key) => data[key] ?? null),
      );

      if (typeof fields.name === "string" && fields.name !== "") {
        const entry =
          dbFile === undefined
            ? await registry.getActiveRegistryEntry()
            : (await registry.listRegistryEntries()).find((e) => e.db_file === dbFile);
        if (entry) {
          await registry.renameRegistryEntry(entry.id, fields.name);
          console.log("Updated company registry name to:", fields.name);
        }
      }
    } catch (cause) {
      throw failure("Failed to update company: ", "Database error updating company:", cause);
    }
  }

  // ---------------------------------------------------------------- clients

  /** Every client, ordered by name (byte-wise: upper case before lower case). */
  async function getClients(): Promise<Client[]> {
    const db = await getDatabase();
    return db.select<Client>("SELECT * FROM clients ORDER BY name");
  }

  async function getClient(id: number): Promise<Client | null> {
    const db = await getDatabase();
    const [row] = await db.select<Client>("SELECT * FROM clients WHERE id = ?", [id]);
    return row ?? null;
  }

  /** Inserts a client (empty optional texts as NULL) and answers its id. */
  async function createClient(client: ClientInput): Promise<number> {
    try {
      console.log("Creating client:", client);
      const db = await getDatabase();
      const result = await write(db, INSERT_CLIENT, clientValues(client));
      const id = result.lastInsertId ?? 0;
      console.log("Created client with ID:", id);
      return id;
    } catch (cause) {
      const message = messageOf(cause, "Unknown error");
      console.error("Database error creating client:", cause);
      console.error("Error details:", {
        message,
        stack: cause instanceof Error ? cause.stack : undefined,
        error: cause,
      });
      // The host's refusals are plain strings; they are kept, quoted as JSON.
      throw new Error(
        `Failed to create client: ${messageOf(cause, (value) => JSON.stringify(value))}`,
      );
    }
  }

  /** Writes the given columns of a client; an empty, absent, 0 or false value becomes NULL. */
  async function updateClient(id: number, fields: ClientFields): Promise<void> {
    try {
      const db = await getDatabase();
      const data = fields as Record<string, unknown>;
      const keys = updateKeys(data, CLIENTS_TABLE, ["id", "created_at"]);
      if (keys.length === 0) throw new Error("No fields to update");
      await write(db, `UPDATE clients SET ${setClause(keys)} WHERE id = ?`, [
        ...keys.map((key) => data[key] || null),
        id,
      ]);
    } catch (cause) {
      throw failure("Failed to update client: ", "Database error updating client:", cause);
    }
  }

  /**
   * Refused by the database while any invoice refers to the client: then with
   * a ClientHasInvoices, else with the database's refusal as it came.
   */
  async function deleteClient(id: number): Promise<void> {
    const db = await getDatabase();
    try {
      await write(db, "DELETE FROM clients WHERE id = ?", [id]);
    } catch (refusal) {
      const [row] = await db
        .select<{ n: number }>("SELECT COUNT(*) AS n FROM invoices WHERE client_id = ?", [id])
        .catch(() => []);
      if (row !== undefined && row.n > 0) throw new ClientHasInvoices(id);
      throw refusal;
    }
  }

  // ---------------------------------------------------------------- invoices

  /** Every invoice header, newest first, without its ISDOC document (`InvoiceRow`). */
  async function getInvoices(): Promise<InvoiceRow[]> {
    const db = await getDatabase();
    return db.select<InvoiceRow>(INVOICE_ROWS);
  }

  /** The dashboard's figures and newest invoices, without reading every row into the page. */
  async function getDashboardSummary(): Promise<DashboardSummary> {
    const db = await getDatabase();
    const [[counts], paid, recent] = await Promise.all([
      db.select<{ total_invoices: number; unpaid_invoices: number; total_clients: number }>(
        SUMMARY_COUNTS,
      ),
      db.select<{ currency: string; amount: number }>(PAID_BY_CURRENCY),
      db.select<InvoiceRow>(RECENT_INVOICES),
    ]);
    return {
      totalInvoices: counts?.total_invoices ?? 0,
      totalClients: counts?.total_clients ?? 0,
      unpaidInvoices: counts?.unpaid_invoices ?? 0,
      paidByCurrency: paid.map(({ currency, amount }) => ({ currency, amount })),
      recentInvoices: recent,
    };
  }

  /** The invoice with its items and client; null when the invoice or its client is missing. */
  async function getInvoiceWithItems(id: number): Promise<InvoiceWithItems | null> {
    const db = await getDatabase();
    // Sent together: each answer waits for the page's next task, which may be
    // a whole repaint, so asking one after another costs a frame per read.
    const [[invoice], items, [client]] = await Promise.all([
      db.select<Invoice>("SELECT * FROM invoices WHERE id = ?", [id]),
      db.select<InvoiceItem>(
        "SELECT * FROM invoice_items WHERE invoice_id = ? ORDER BY sort_order",
        [id],
      ),
      db.select<Client>(
        "SELECT * FROM clients WHERE id = (SELECT client_id FROM invoices WHERE id = ?)",
        [id],
      ),
    ]);
    if (!invoice || !client) return null;
    return { ...invoice, items, client };
  }

  async function insertItems(
    db: DatabaseConnection,
    invoiceId: number,
    items: readonly InvoiceItemInput[],
  ) {
    for (const item of items) {
      const data: Record<string, unknown> = { ...item, invoice_id: invoiceId };
      await db.execute(
        INSERT_ITEM,
        ITEM_FIELDS.map((column) => data[column] ?? null),
      );
    }
  }

  /**
   * Inserts the header and the items, in one transaction: when any statement is
   * refused nothing of the invoice is stored. Answers the new invoice id.
   */
  async function createInvoice(
    invoice: InvoiceInput,
    items: readonly InvoiceItemInput[],
  ): Promise<number> {
    const db = await getDatabase();
    return serial.inTransaction(db, () => insertInvoice(db, invoice, items));
  }

  async function insertInvoice(
    db: DatabaseConnection,
    invoice: InvoiceInput,
    items: readonly InvoiceItemInput[],
  ): Promise<number> {
    const data = invoice as unknown as Record<string, unknown>;
    const values = INVOICE_FIELDS.map((column) =>
      column === "original_isdoc" || column === "isdoc_meta"
        ? data[column] || null
        : (data[column] ?? null),
    );
    const result = await db.execute(INSERT_INVOICE, values);
    const id = result.lastInsertId ?? 0;
    await insertItems(db, id, items);
    return id;
  }

  /**
   * Stores a new invoice under the next number of the company's series and
   * answers its id and number. The number is drawn in the same transaction
   * as the insert: when any statement is refused (an item, the header) the
   * counter keeps its value, so only a stored invoice uses one up and the
   * series has no gaps. A number some invoice already holds (an ISDOC import
   * keeps the document's own) is passed over. A refused counter fails as
   * `generateInvoiceNumber` does; a refused insert with the host's message.
   */
  async function createNumberedInvoice(
    invoice: Omit<InvoiceInput, "invoice_number">,
    items: readonly InvoiceItemInput[],
  ): Promise<{ id: number; invoiceNumber: string }> {
    const db = await getDatabase();
    return serial.inTransaction(db, async () => {
      let invoiceNumber = await takeInvoiceNumber(db);
      // A number an imported invoice already holds is issued: it is passed
      // over, and the series stays whole without the save being refused.
      while ((await db.select(NUMBER_HELD, [invoiceNumber])).length > 0) {
        invoiceNumber = await takeInvoiceNumber(db);
      }
      const id = await insertInvoice(db, { ...invoice, invoice_number: invoiceNumber }, items);
      return { id, invoiceNumber };
    });
  }

  /**
   * Stores an invoice for an existing client (its id) or for a new one (its
   * fields). A new client and the invoice go in one transaction: when any
   * statement is refused, neither is stored. Answers both ids.
   */
  async function createInvoiceWithClient(
    client: number | ClientInput,
    invoice: Omit<InvoiceInput, "client_id">,
    items: readonly InvoiceItemInput[],
  ): Promise<{ clientId: number; invoiceId: number }> {
    const db = await getDatabase();
    return serial.inTransaction(db, async () => {
      const clientId =
        typeof client === "number"
          ? client
          : ((await db.execute(INSERT_CLIENT, clientValues(client))).lastInsertId ?? 0);
      const invoiceId = await insertInvoice(db, { ...invoice, client_id: clientId }, items);
      return { clientId, invoiceId };
    });
  }

  /**
   * Writes the given header columns and, when an item list is passed (an empty
   * one too), replaces the items by it; all in one transaction, so a refused
   * statement leaves the invoice as it was.
   */
  async function updateInvoice(
    id: number,
    fields: InvoiceFields,
    items?: readonly InvoiceItemInput[],
  ): Promise<void> {
    const db = await getDatabase();
    const data = fields as Record<string, unknown>;
    const keys = updateKeys(data, INVOICES_TABLE, ["id", "created_at"]);
    if (keys.length === 0) throw new Error("No fields to update");
    await serial.inTransaction(db, async () => {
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
  async function deleteInvoice(id: number): Promise<void> {
    const db = await getDatabase();
    await write(db, "DELETE FROM invoices WHERE id = ?", [id]);
  }

  /**
   * The next invoice number from the company's prefix and counter. The counter
   * is read and advanced by one statement before the number is answered, so a
   * number is never handed out twice, also to calls made at the same time.
   */
  async function generateInvoiceNumber(): Promise<string> {
    const db = await getDatabase();
    return serial.exclusive(db, () => takeInvoiceNumber(db));
  }

  /** Advances the counter and answers the number it stood at; for a caller that holds the queue. */
  async function takeInvoiceNumber(db: DatabaseConnection): Promise<string> {
    let taken: { invoice_prefix: string; counter: number } | undefined;
    try {
      [taken] = await db.select<{ invoice_prefix: string; counter: number }>(TAKE_INVOICE_NUMBER);
    } catch (cause) {
      throw failure("Failed to update company: ", "Database error updating company:", cause);
    }
    if (!taken) throw new Error("Company not initialized");
    return formatInvoiceNumber(taken.invoice_prefix, taken.counter);
  }

  /** Marks the invoice paid on `paymentDate`, by default today's local date. */
  async function markInvoiceAsPaid(id: number, paymentDate?: string): Promise<void> {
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
  async function markInvoiceAsUnpaid(id: number): Promise<void> {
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

  return {
    getCompany,
    updateCompany,
    getClients,
    getClient,
    createClient,
    updateClient,
    deleteClient,
    getInvoices,
    getDashboardSummary,
    getInvoiceWithItems,
    createInvoice,
    createInvoiceWithClient,
    createNumberedInvoice,
    updateInvoice,
    deleteInvoice,
    generateInvoiceNumber,
    markInvoiceAsPaid,
    markInvoiceAsUnpaid,
  };
}
