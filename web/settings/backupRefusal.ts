// A failed import in the interface language: the storage code finds the
// fault and words it in English for the log; the page words the whole notice
// again from its parts, naming the records of the file in words.
import type { TFunction } from "i18next";
import { IMPORT_LEAD_INS } from "../storage/backup";
import { BackupFault, type BackupRecord } from "../storage/backupCheck";

/** The key of a row named by its place in the file, per list. */
const AT_KEYS = {
  clients: "backup.records.clientAt",
  invoices: "backup.records.invoiceAt",
  invoice_items: "backup.records.itemAt",
} as const;

function recordOf(record: BackupRecord, t: TFunction): string {
  if (record.list === "company") return t("backup.records.company");
  if (record.number !== undefined) return t("backup.records.invoice", { number: record.number });
  if (record.name !== undefined) return t("backup.records.client", { name: record.name });
  return t(AT_KEYS[record.list], { position: record.index + 1 });
}

/** The fault's text in the interface language. */
export function faultText(fault: BackupFault, t: TFunction): string {
  const { details } = fault;
  return t(`backup.faults.${fault.kind}`, {
    record: fault.record ? recordOf(fault.record, t) : "",
    field: fault.field,
    list: fault.kind === "notList" ? t(`backup.lists.${fault.field}`) : "",
    value: details.value ?? "",
    other: details.other ? recordOf(details.other, t) : "",
    min: details.min ?? "",
    allowed: details.allowed ?? "",
  });
}

/**
 * The notice of a failed import in the interface language: for an error of
 * the storage's restore or create-from-backup (its lead-in, with the cause
 * it carries), the operation's lead-in translated and then the fault in
 * words when a BackupFault refused the backup, else the cause's message as
 * it came; for a BackupFault alone, the fault. Null for any other failure.
 */
export function refusalText(error: unknown, t: TFunction): string | null {
  if (error instanceof BackupFault) return faultText(error, t);
  if (!(error instanceof Error) || !("cause" in error)) return null;
  const operation = (Object.keys(IMPORT_LEAD_INS) as (keyof typeof IMPORT_LEAD_INS)[]).find(
    (name) => error.message.startsWith(IMPORT_LEAD_INS[name]),
  );
  if (operation === undefined) return null;
  const reason =
    error.cause instanceof BackupFault
      ? faultText(error.cause, t)
      : error.message.slice(IMPORT_LEAD_INS[operation].length);
  return t(`backup.${operation}Failed`, { reason });
}
