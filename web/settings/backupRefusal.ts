// A refused backup in the interface language: the storage code finds the
// fault and words it in English; the page words it again from its parts.
import type { TFunction } from "i18next";
import { BackupFault, type BackupRecord } from "../storage/backupCheck";

function recordOf(record: BackupRecord, t: TFunction): string {
  if (record.list === "company") return "company";
  const { list, index } = record;
  if (record.number !== undefined)
    return t("backup.recordNumber", { list, index, number: record.number });
  if (record.id !== undefined) return t("backup.recordId", { list, index, id: record.id });
  return `${list}[${index}]`;
}

/** The fault's text in the interface language. */
export function faultText(fault: BackupFault, t: TFunction): string {
  const { details } = fault;
  return t(`backup.faults.${fault.kind}`, {
    record: fault.record ? recordOf(fault.record, t) : "",
    field: fault.field,
    value: details.value ?? "",
    other: details.other ? recordOf(details.other, t) : "",
    min: details.min ?? "",
    allowed: details.allowed ?? "",
  });
}

/**
 * The text of a failed import when a BackupFault refused the backup: the
 * operation's own prefix ("Failed to restore backup: ") kept as it is, the
 * fault in the interface language. Null for any other failure.
 */
export function refusalText(error: unknown, t: TFunction): string | null {
  if (error instanceof BackupFault) return faultText(error, t);
  if (!(error instanceof Error) || !(error.cause instanceof BackupFault)) return null;
  const fault = error.cause;
  if (!error.message.endsWith(fault.message)) return null;
  return error.message.slice(0, error.message.length - fault.message.length) + faultText(fault, t);
}
