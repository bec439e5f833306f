import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { DeleteDialog } from "../shell/DeleteDialog";
import { Button, Card } from "../shell/kit";
import type { KeepListPlace, ListPlace, NavigateTo } from "../lib/navigation";
import { useNotify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { useAppStore } from "../shell/store";
import { useStorage } from "../storage/context";
import type { InvoiceRow } from "../storage/types";
import { BackButton } from "./BackButton";
import { displayCurrency, displayDate } from "../lib/invoices/format";
import { PdfPreviewOverlay, usePdfPreview, type BuildPreviewUrl } from "./pdfPreview";
import { StatusBadge } from "./StatusBadge";
import { RowsGap, useWindowRows } from "./windowRows";

export interface InvoiceListPageProps {
  navigateTo: NavigateTo;
  buildPreviewUrl: BuildPreviewUrl;
  /** The ISDOC import control, drawn before the new-invoice button; nothing when absent. */
  importControl?: ReactNode;
  /** Where the list was left for an invoice's pages: it opens there again (for the same filter). */
  place?: ListPlace;
  /** Told the list's place whenever the list is left for an invoice's detail page or editor. */
  keepPlace?: KeepListPlace;
}

/** What a row's buttons do; the same functions for every row, so rows redraw only when their data changes. */
interface RowActions {
  open: (invoice: InvoiceRow) => void;
  preview: (invoice: InvoiceRow) => void;
  edit: (invoice: InvoiceRow) => void;
  copy: (invoice: InvoiceRow) => void;
  remove: (invoice: InvoiceRow) => void;
}

const ROW_BUTTONS: { action: keyof RowActions; tooltip: string; icon: string }[] = [
  { action: "open", tooltip: "Details", icon: "visibility" },
  { action: "preview", tooltip: "PDF Preview", icon: "picture_as_pdf" },
  { action: "edit", tooltip: "Edit", icon: "edit" },
  { action: "copy", tooltip: "Copy to new invoice", icon: "content_copy" },
  { action: "remove", tooltip: "Delete", icon: "delete" },
];

/** The list's columns, in order; each cell repeats its header as the label that narrow windows show. */
interface ColumnLabels {
  number: string;
  client: string;
  issued: string;
  total: string;
  status: string;
  actions: string;
}

/** The table's columns: the five of `ColumnLabels` that hold values, and the actions. */
const COLUMNS = 6;

interface InvoiceRowProps {
  invoice: InvoiceRow;
  /** The row's place in the shown list, by which the list measures it. */
  index: number;
  measure: (row: HTMLTableRowElement | null) => void;
  clientName: string;
  labels: ColumnLabels;
  locale: string;
  previewDisabled: boolean;
  actions: RowActions;
}

const InvoiceRow = memo(function InvoiceRow({
  invoice,
  index,
  measure,
  clientName,
  labels,
  locale,
  previewDisabled,
  actions,
}: InvoiceRowProps) {
  return (
    <tr
      ref={measure}
      data-index={index}
      className="hoverable invoice-row"
      style={{ cursor: "pointer" }}
      onClick={() => actions.open(invoice)}
    >
      <td data-label={labels.number}>{String(invoice.invoice_number ?? "")}</td>
      <td className="list-wrap" data-label={labels.client}>
        {clientName}
      </td>
      <td data-label={labels.issued}>{displayDate(invoice.issue_date)}</td>
      <td data-label={labels.total}>{displayCurrency(invoice.total, locale, invoice.currency)}</td>
      <td data-label={labels.status}>
        <StatusBadge status={String(invoice.status ?? "")} />
      </td>
      <td
        className="right-align list-actions"
        data-label={labels.actions}
        onClick={(event) => event.stopPropagation()}
      >
        {ROW_BUTTONS.map(({ action, tooltip, icon }) => (
          <Button
            key={action}
            variant="ghost"
            size="sm"
            title={tooltip}
            aria-label={tooltip}
            disabled={action === "preview" && previewDisabled}
            onClick={() => actions[action](invoice)}
          >
            <i className="material-icons">{icon}</i>
          </Button>
        ))}
      </td>
    </tr>
  );
});

/** The empty text of the card: with a filter it names the status, "unpaid" for "sent". */
export function emptyListText(filter: string | null, noInvoices: string): string {
  if (!filter) return noInvoices;
  return `No ${filter === "sent" ? "unpaid" : filter} invoices found.`;
}

/**
 * Every invoice of the current company from the store, newest first, narrowed
 * to the store's status filter when one is set; each row leads to the
 * invoice's detail page, PDF preview, editor, a copy, or its deletion. Only the
 * rows in view and near it are drawn; the list comes back to where it was left
 * for an invoice's pages.
 */
export function InvoiceListPage({
  navigateTo,
  buildPreviewUrl,
  importControl,
  place,
  keepPlace,
}: InvoiceListPageProps) {
  const { t } = useTranslation();
  const storage = useStorage();
  const {
    invoices,
    clients,
    company,
    invoiceFilter,
    setInvoices,
    setInvoiceFilter,
    setInvoiceToCopy,
  } = useAppStore();
  const notify = useNotify();
  const [chosen, setChosen] = useState<InvoiceRow | null>(null);
  const [deleting, setDeleting] = useState(false);
  const preview = usePdfPreview(buildPreviewUrl);
  const closeDialog = useCallback(() => setChosen(null), []);

  const shown = useMemo(
    () =>
      invoiceFilter ? invoices.filter((invoice) => invoice.status === invoiceFilter) : invoices,
    [invoices, invoiceFilter],
  );
  const clientNames = useMemo(
    () => new Map(clients.map((client) => [client.id, client.name])),
    [clients],
  );
  // Taken once when the list opens; a place of another filter is another list's.
  const [back] = useState(() => (place && place.filter === invoiceFilter ? place : undefined));
  const keyOf = useCallback((index: number) => shown[index].id, [shown]);
  const {
    rows,
    drawn,
    bodyRef,
    place: placeNow,
    above,
    below,
    firstIndex,
  } = useWindowRows(shown.length, keyOf, back);
  // Read when the list is left; a ref, so that the rows' actions stay the same
  // functions while the filter changes.
  const filterNow = useRef(invoiceFilter);
  useEffect(() => {
    filterNow.current = invoiceFilter;
  }, [invoiceFilter]);
  const toInvoice = useCallback<NavigateTo>(
    (...to) => {
      keepPlace?.({ filter: filterNow.current, ...placeNow() });
      navigateTo(...to);
    },
    [keepPlace, placeNow, navigateTo],
  );
  const locale = company?.locale ?? "sk";
  const labels = useMemo<ColumnLabels>(
    () => ({
      number: t("invoice.invoiceNumber"),
      client: t("invoice.client"),
      issued: t("invoice.issueDate"),
      total: t("invoice.total"),
      status: "Status",
      actions: t("common.actions"),
    }),
    [t],
  );

  const openPreview = preview.open;
  const actions = useMemo<RowActions>(
    () => ({
      open: (invoice) => toInvoice("invoice-detail", invoice.id),
      edit: (invoice) => toInvoice("invoice-edit", invoice.id),
      remove: (invoice) => setChosen(invoice),
      preview: (invoice) => {
        void openPreview(company, () => storage.getInvoiceWithItems(invoice.id));
      },
      copy: (invoice) => {
        void (async () => {
          try {
            const full = await storage.getInvoiceWithItems(invoice.id);
            if (!full) {
              notify.error("Failed to load invoice data");
              return;
            }
            setInvoiceToCopy(full);
            toInvoice("invoice-edit");
          } catch (error) {
            console.error("Failed to copy invoice:", error);
            notify.error("Failed to copy invoice. Please try again.");
          }
        })();
      },
    }),
    [toInvoice, openPreview, company, storage, setInvoiceToCopy, notify],
  );

  const remove = async (invoice: InvoiceRow) => {
    setDeleting(true);
    try {
      await storage.deleteInvoice(invoice.id);
      setInvoices(await storage.getInvoices());
      setChosen(null);
      notify.success("Invoice deleted successfully");
    } catch (error) {
      console.error("Failed to delete invoice:", error);
      notify.error(messageOf(error, "Failed to delete invoice. Please try again."));
    } finally {
      setDeleting(false);
    }
  };

  return (
    <div>
      <BackButton onClick={() => navigateTo("dashboard")} />
      <div className="row list-header">
        <div className="col s6">
          <h4>{t("invoice.title")}</h4>
          {invoiceFilter && (
            <div className="chip invoice-filter-chip">
              {invoiceFilter === "sent" ? "Unpaid" : t(`invoice.status.${invoiceFilter}`)}
              <i
                className="close material-icons"
                role="button"
                aria-label="close"
                onClick={() => setInvoiceFilter(null)}
              >
                close
              </i>
            </div>
          )}
        </div>
        <div className="col s6 right-align list-header-actions">
          {importControl}
          <Button onClick={() => toInvoice("invoice-edit")}>
            <i className="material-icons left" aria-hidden="true">
              add
            </i>
            {t("invoice.addInvoice")}
          </Button>
        </div>
      </div>
      <Card className="list-card">
        {shown.length === 0 ? (
          <p>{emptyListText(invoiceFilter, t("invoice.noInvoices"))}</p>
        ) : (
          <table className="striped list-table invoice-table">
            <thead>
              <tr>
                <th>{labels.number}</th>
                <th>{labels.client}</th>
                <th>{labels.issued}</th>
                <th>{labels.total}</th>
                <th>{labels.status}</th>
                <th className="right-align">{labels.actions}</th>
              </tr>
            </thead>
            <tbody ref={bodyRef}>
              <RowsGap height={above} next={firstIndex} columns={COLUMNS} />
              {drawn.map(({ index }) => {
                const invoice = shown[index];
                return (
                  <InvoiceRow
                    key={invoice.id}
                    invoice={invoice}
                    index={index}
                    measure={rows.measureElement}
                    clientName={clientNames.get(invoice.client_id) ?? ""}
                    labels={labels}
                    locale={locale}
                    previewDisabled={preview.preparing}
                    actions={actions}
                  />
                );
              })}
              <RowsGap height={below} columns={COLUMNS} />
            </tbody>
          </table>
        )}
      </Card>
      <DeleteDialog
        isOpen={chosen !== null}
        title={t("invoice.deleteConfirm")}
        deleting={deleting}
        onCancel={closeDialog}
        onDelete={() => {
          if (chosen) void remove(chosen);
        }}
      >
        <p>
          {t("invoice.invoiceNumber")}: <strong>{chosen?.invoice_number}</strong>
        </p>
      </DeleteDialog>
      {preview.url !== null && (
        <PdfPreviewOverlay url={preview.url} title="PDF Preview" onClose={preview.close} />
      )}
    </div>
  );
}
