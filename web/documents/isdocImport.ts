// ISDOC import: the host reads the document (from an XML file, or from the
// attachment of a PDF); the page matches its customer against the clients and
// stores the invoice, with a new client when none matches, in one transaction.
import { invokeCommand } from "../bridge/invoke";
import type { AppStorage } from "../storage/storage";
import type { Client, ClientInput, InvoiceInput, InvoiceItemInput } from "../storage/types";
import { asError, messageOf } from "../bridge/rejection";
import { isTooLarge } from "../lib/files";

export const FILE_TOO_LARGE = "The selected file is larger than 50 MiB.";

/** The customer of an ISDOC document as the host reads it; absent texts are null. */
export type IsdocClient = { [K in keyof Required<ClientInput>]: ClientInput[K] };

/** The invoice of an ISDOC document as the host reads it. */
export interface IsdocInvoice {
  invoice_number: string;
  issue_date: string;
  due_date: string;
  delivery_date: string | null;
  currency: string;
  notes: string | null;
  payment_method: string | null;
  subtotal: number;
  vat_amount: number;
  total: number;
  /** "paid" when advances leave nothing to pay, else "sent". */
  status: "paid" | "sent";
  client: IsdocClient;
  items: Required<InvoiceItemInput>[];
}

/** What the import needs of the storage object. */
export type ImportStorage = Pick<AppStorage, "getClients" | "createInvoiceWithClient">;

interface ReadAnswer {
  invoice: IsdocInvoice;
  /** The ISDOC metadata as JSON text. */
  metadata: string;
}

/** True for a file the PDF path reads: type "application/pdf" or a name ending in ".pdf". */
export function isPdfFile(file: Pick<File, "type" | "name">): boolean {
  return file.type === "application/pdf" || file.name.toLowerCase().endsWith(".pdf");
}

const trimmed = (text: string | null | undefined) => (text ?? "").trim();

/**
 * The first client (in the given order) with the document's IČO, or with its
 * name ignoring case and surrounding blanks; a name does not match when both
 * sides carry different IČOs.
 */
export function findMatchingClient(
  clients: readonly Client[],
  customer: Pick<IsdocClient, "name" | "ico">,
): Client | undefined {
  const ico = trimmed(customer.ico);
  const name = trimmed(customer.name).toLowerCase();
  return clients.find((client) => {
    const clientIco = trimmed(client.ico);
    if (ico !== "" && ico === clientIco) return true;
    if (ico !== "" && clientIco !== "" && ico !== clientIco) return false;
    return trimmed(client.name).toLowerCase() === name;
  });
}

/** Stores the invoice of an ISDOC text; answers the new invoice's id. */
export async function importIsdocText(xml: string, storage: ImportStorage): Promise<number> {
  let answer: ReadAnswer;
  try {
    answer = await invokeCommand<ReadAnswer>("plugin:documents|read_isdoc", { xml });
  } catch (reason) {
    throw asError(reason);
  }
  const { invoice, metadata } = answer;
  const clients = await storage.getClients();
  const match = findMatchingClient(clients, invoice.client);
  const client: number | ClientInput = match
    ? match.id
    : { ...invoice.client, dic: null, email: null, phone: null };
  const header: Omit<InvoiceInput, "client_id"> = {
    invoice_number: invoice.invoice_number,
    issue_date: invoice.issue_date,
    due_date: invoice.due_date,
    delivery_date: invoice.delivery_date,
    payment_method: invoice.payment_method,
    currency: invoice.currency,
    subtotal: invoice.subtotal,
    vat_amount: invoice.vat_amount,
    total: invoice.total,
    notes: invoice.notes,
    status: invoice.status === "paid" ? "paid" : "sent",
    original_isdoc: xml,
    isdoc_meta: metadata,
  };
  const { invoiceId } = await storage
    .createInvoiceWithClient(client, header, invoice.items)
    .catch((reason: unknown) => {
      throw storageRefusal(reason, invoice.invoice_number);
    });
  return invoiceId;
}

/**
 * The storage's refusal of an imported invoice as the user reads it. An
 * invoice number that is already stored (most often the same file imported
 * twice) is named, since trying again cannot help; any other refusal stays
 * as it came.
 */
function storageRefusal(reason: unknown, invoiceNumber: string): unknown {
  return messageOf(reason, String).includes("UNIQUE constraint failed: invoices.invoice_number")
    ? new Error(`An invoice with the number ${invoiceNumber} already exists.`)
    : reason;
}

function checkSize(file: Blob): void {
  if (isTooLarge(file.size)) throw new Error(FILE_TOO_LARGE);
}

/** Imports an ".isdoc" or ".xml" file, read as UTF-8 text; answers the new invoice's id. */
export async function importIsdocFromXml(file: Blob, storage: ImportStorage): Promise<number> {
  checkSize(file);
  return importIsdocText(await file.text(), storage);
}

/** Imports the ISDOC document a PDF carries as an attachment; answers the new invoice's id. */
export async function importIsdocFromPdf(file: Blob, storage: ImportStorage): Promise<number> {
  checkSize(file);
  const bytes = new Uint8Array(await file.arrayBuffer());
  let xml: unknown;
  try {
    xml = await invokeCommand<unknown>("plugin:documents|extract_isdoc_from_pdf", bytes);
  } catch (reason) {
    throw asError(reason);
  }
  if (typeof xml !== "string") throw new Error("The host answered no ISDOC text");
  return importIsdocText(xml, storage);
}

/** The list page's import: a PDF by its type or name, any other file as XML. */
export function importIsdocFile(file: File, storage: ImportStorage): Promise<number> {
  return isPdfFile(file) ? importIsdocFromPdf(file, storage) : importIsdocFromXml(file, storage);
}
