// The five downloads of the invoice detail page's export card, and the one way
// each of them runs: busy while it works, then a notice that names the export
// and where the file went, the template warning, or the error.
import type { TFunction } from "i18next";
import { companyPdfLayout } from "../lib/pdfLayouts";
import { type Notify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import type { Company, InvoiceWithItems } from "../storage/types";
import { downloadDocx, downloadDocxAndPdf, showTemplateWarning, type ExportOutcome } from "./docx";
import { exportInvoicePdf } from "./pdf";
import { downloadIsdoc, downloadMarkdown } from "./textExports";

export type ExportId = "pdf" | "docx" | "docxPdf" | "markdown" | "isdoc";

export interface ExportAction {
  id: ExportId;
  /** The button's label and icon; the labels are the same in every language. */
  label: string;
  icon: string;
  tooltip?: string;
  operation: (
    invoice: InvoiceWithItems,
    company: Company,
    notify: Notify,
  ) => Promise<ExportOutcome | void>;
  successKey: string;
  consoleText: string;
  /** Shown for a failure that is no Error object (the host rejects with strings). */
  fallback: string;
}

export const EXPORT_ACTIONS: readonly ExportAction[] = [
  {
    id: "pdf",
    label: "PDF",
    icon: "picture_as_pdf",
    operation: (invoice, company, notify) =>
      exportInvoicePdf(invoice, company, notify, companyPdfLayout(company)),
    successKey: "invoice.exportPdf",
    consoleText: "Failed to export PDF:",
    fallback: "Failed to export PDF. Please try again.",
  },
  {
    id: "docx",
    label: "DOCX",
    icon: "description",
    operation: downloadDocx,
    successKey: "invoice.exportDocx",
    consoleText: "Failed to export DOCX:",
    fallback: "Failed to export DOCX. Please try again.",
  },
  {
    id: "docxPdf",
    label: "DOCX+PDF",
    icon: "file_copy",
    tooltip: "Export as both DOCX and PDF",
    operation: downloadDocxAndPdf,
    successKey: "invoice.exportDocxAndPdf",
    consoleText: "Failed to export DOCX and PDF:",
    fallback: "Failed to export DOCX and PDF. Please try again.",
  },
  {
    id: "markdown",
    label: "Markdown",
    icon: "code",
    operation: downloadMarkdown,
    successKey: "invoice.exportMarkdown",
    consoleText: "Failed to export Markdown:",
    fallback: "Failed to export Markdown. Please try again.",
  },
  {
    id: "isdoc",
    label: "ISDOC",
    icon: "receipt_long",
    operation: downloadIsdoc,
    successKey: "invoice.exportIsdoc",
    consoleText: "Failed to export ISDOC:",
    fallback: "Failed to export ISDOC. Please try again.",
  },
];

/**
 * Runs one export with `onBusyChange` true while it works. Success shows the
 * export's name and where the file went, in `t`'s language once the export
 * ends, unless the document came from the default template because the
 * company's could not be read: then the warning shows instead. A failure is
 * logged and shown. Never fails itself.
 */
export async function runExport(
  action: Pick<ExportAction, "operation" | "successKey" | "consoleText" | "fallback">,
  invoice: InvoiceWithItems,
  company: Company,
  notify: Notify,
  t: TFunction,
  onBusyChange: (busy: boolean) => void,
): Promise<void> {
  onBusyChange(true);
  try {
    const outcome = await action.operation(invoice, company, notify);
    if (outcome?.warning !== undefined) showTemplateWarning(notify, outcome.warning);
    else notify.success(`${t(action.successKey)} ${t("common.save")}`);
  } catch (error) {
    console.error(action.consoleText, error);
    notify.error(messageOf(error, action.fallback));
  } finally {
    onBusyChange(false);
  }
}
