import { useEffect, useState, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button, Card, Spinner } from "../shell/kit";
import type { NavigateTo, ReadAhead } from "../lib/navigation";
import { useNotify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { useAppStore } from "../shell/store";
import { useStorage } from "../storage/context";
import type { Company, InvoiceWithItems } from "../storage/types";
import { BackButton } from "./BackButton";
import { displayDate, displayPlainAmount, displayPlainUnitPrice } from "../lib/invoices/format";
import { PdfPreviewOverlay, usePdfPreview, type BuildPreviewUrl } from "./pdfPreview";
import { StatusBadge } from "./StatusBadge";
import { useLazyRowCount } from "./lazyRows";
import { readOutcome, useReadAhead } from "./readAhead";

export interface InvoiceDetailPageProps {
  id: number | null;
  /** The invoice with `id` as read just before the page was shown; the page reads it when absent. */
  readAhead?: ReadAhead;
  navigateTo: NavigateTo;
  buildPreviewUrl: BuildPreviewUrl;
  /** The export card beside the status card; nothing when absent. */
  exportCard?: (invoice: InvoiceWithItems) => ReactNode;
}

/** A stored number; a damaged file may hold a text or nothing instead. */
type StoredNumber = number | string | null | undefined;

/** The quantity in its shortest decimal form and the unit, when there is one. */
export function quantityText(quantity: StoredNumber, unit: string | null): string {
  const number = String(quantity ?? "");
  return unit ? `${number} ${unit}` : number;
}

/** The stored ISDOC metadata, indented when it is JSON and as stored otherwise. */
export function isdocMetaText(meta: string | null): string {
  if (!meta) return "";
  try {
    return JSON.stringify(JSON.parse(meta), null, 2);
  } catch {
    return meta;
  }
}

const PANEL_STYLE: CSSProperties = {
  marginTop: 16,
  whiteSpace: "pre-wrap",
  overflowWrap: "anywhere",
  maxHeight: 300,
  overflow: "auto",
  background: "#f5f5f5",
  padding: 12,
  borderRadius: 4,
  fontSize: 12,
};

type Read =
  | { state: "loading" }
  | { state: "found"; invoice: InvoiceWithItems }
  | { state: "missing" }
  | { state: "failed"; message: string };

/**
 * One invoice as stored: status with the paid/unpaid, edit, copy and preview
 * actions, the export card, client and dates, items, totals, the ISDOC document
 * it was imported from and its notes. Every state starts afresh for each id.
 */
export function InvoiceDetailPage(props: InvoiceDetailPageProps) {
  return <InvoiceDetail key={props.id ?? "none"} {...props} />;
}

function InvoiceDetail({
  id,
  readAhead,
  navigateTo,
  buildPreviewUrl,
  exportCard,
}: InvoiceDetailPageProps) {
  const { t } = useTranslation();
  const storage = useStorage();
  const { company, setInvoices, setInvoiceToCopy } = useAppStore();
  const notify = useNotify();
  const ahead = useReadAhead(id, readAhead);
  const [read, setRead] = useState<Read>(() => {
    if (ahead) return readOutcome(ahead.invoice);
    return id == null ? { state: "missing" } : { state: "loading" };
  });
  const preview = usePdfPreview(buildPreviewUrl);

  useEffect(() => {
    if (id == null || ahead) return;
    let current = true;
    storage
      .getInvoiceWithItems(id)
      .then((found) => {
        if (current) setRead(readOutcome(found));
      })
      .catch((error: unknown) => {
        if (!current) return;
        console.error("Failed to load invoice:", error);
        const message = messageOf(error, "Failed to load invoice. Please try again.");
        notify.error(message);
        setRead({ state: "failed", message });
      });
    return () => {
      current = false;
    };
  }, [id, ahead, storage, notify]);

  if (read.state !== "found") {
    return (
      <div>
        <BackButton onClick={() => navigateTo("invoices")} />
        {read.state === "loading" ? (
          <Spinner>{t("invoice.loadingInvoice")}</Spinner>
        ) : (
          <Card>
            <p className="invoice-read-failure">
              {read.state === "missing" ? "Invoice not found" : read.message}
            </p>
          </Card>
        )}
      </div>
    );
  }

  const invoice = read.invoice;
  const mark = async (paid: boolean) => {
    try {
      // Without a date the payment date is today's calendar date where the user is.
      if (paid) await storage.markInvoiceAsPaid(invoice.id);
      else await storage.markInvoiceAsUnpaid(invoice.id);
      setInvoices(await storage.getInvoices());
      const again = await storage.getInvoiceWithItems(invoice.id);
      if (again) setRead({ state: "found", invoice: again });
      notify.success(t(paid ? "invoice.markedAsPaid" : "invoice.markedAsUnpaid"));
    } catch (error) {
      const action = paid ? "mark invoice as paid" : "mark invoice as unpaid";
      console.error(`Failed to ${action}:`, error);
      notify.error(messageOf(error, `Failed to ${action}. Please try again.`));
    }
  };

  return (
    <div>
      <BackButton onClick={() => navigateTo("invoices")}>
        <h4>
          {t("invoice.invoiceNumber")} {invoice.invoice_number}
        </h4>
      </BackButton>
      <div className="row">
        <div className="col s12 m6">
          <Card className="invoice-status-card">
            <h6>{t("invoice.statusLabel")}</h6>
            {/* The kit floats badges right; here it stands above the buttons. */}
            <StatusBadge
              status={String(invoice.status ?? "")}
              style={{ float: "none", display: "inline-block", marginLeft: 0 }}
            />
            <div style={{ marginTop: 16, display: "flex", flexWrap: "wrap", gap: 8 }}>
              {invoice.status !== "paid" ? (
                <Button className="green" onClick={() => void mark(true)}>
                  <i className="material-icons left">check</i>
                  {t("invoice.markAsPaid")}
                </Button>
              ) : (
                <Button className="orange" onClick={() => void mark(false)}>
                  <i className="material-icons left">schedule</i>
                  {t("invoice.markAsUnpaid")}
                </Button>
              )}
              <Button className="blue" onClick={() => navigateTo("invoice-edit", invoice.id)}>
                <i className="material-icons left">edit</i>
                {t("invoice.editInvoice")}
              </Button>
              <Button
                className="teal"
                onClick={() => {
                  setInvoiceToCopy(invoice);
                  navigateTo("invoice-edit");
                }}
              >
                <i className="material-icons left">content_copy</i>
                {t("invoice.copyToNewInvoice")}
              </Button>
              <Button
                className="blue"
                disabled={preview.preparing}
                onClick={() => void preview.open(company, async () => invoice)}
              >
                <i className="material-icons left">visibility</i>
                {t(preview.preparing ? "common.loading" : "invoice.pdfPreview")}
              </Button>
            </div>
          </Card>
        </div>
        {exportCard && <div className="col s12 m6">{exportCard(invoice)}</div>}
      </div>
      <InformationCard invoice={invoice} />
      <ItemsCard invoice={invoice} />
      <TotalsCard invoice={invoice} company={company} />
      <IsdocCard invoice={invoice} />
      {invoice.notes ? (
        <Card className="invoice-notes-card">
          <h5>{t("invoice.notes")}</h5>
          <p>{invoice.notes}</p>
        </Card>
      ) : null}
      {preview.url !== null && (
        <PdfPreviewOverlay
          url={preview.url}
          title={t("invoice.pdfPreview")}
          onClose={preview.close}
        />
      )}
    </div>
  );
}

function DateBlock({ label, value }: { label: string; value: string | null }) {
  return (
    <div className="invoice-date-block" style={{ flex: 1 }}>
      <p className="grey-text">{label}</p>
      <p>{displayDate(value)}</p>
    </div>
  );
}

function InformationCard({ invoice }: { invoice: InvoiceWithItems }) {
  const { t } = useTranslation();
  const { client } = invoice;
  return (
    <Card className="invoice-information-card">
      <h5>{t("invoice.invoiceInformation")}</h5>
      <p className="grey-text">{t("invoice.client")}</p>
      <p>
        <strong>{client.name}</strong>
      </p>
      {client.email && <p>{client.email}</p>}
      {client.address && <p>{client.address}</p>}
      <div style={{ display: "flex", flexWrap: "wrap", gap: 16, marginTop: 16 }}>
        <DateBlock label={t("invoice.issueDate")} value={invoice.issue_date} />
        <DateBlock label={t("invoice.dueDate")} value={invoice.due_date} />
        <DateBlock
          label={t("invoice.deliveryDate")}
          value={invoice.delivery_date || invoice.issue_date}
        />
        {invoice.payment_date && (
          <DateBlock label={t("invoice.paymentDate")} value={invoice.payment_date} />
        )}
      </div>
    </Card>
  );
}

function ItemsCard({ invoice }: { invoice: InvoiceWithItems }) {
  const { t } = useTranslation();
  const { count, endRef } = useLazyRowCount(invoice.items.length);
  // Each cell repeats its header as the label that narrow windows show.
  const labels = {
    description: t("invoice.description"),
    quantity: t("invoice.quantity"),
    unitPrice: t("invoice.unitPrice"),
    total: t("invoice.total"),
  };
  return (
    <Card className="invoice-items-card list-card">
      <h5>{t("invoice.items")}</h5>
      <div className="table-responsive">
        <table className="striped list-table">
          <thead>
            <tr>
              <th>{labels.description}</th>
              <th className="right-align">{labels.quantity}</th>
              <th className="right-align">{labels.unitPrice}</th>
              <th className="right-align">{labels.total}</th>
            </tr>
          </thead>
          <tbody>
            {invoice.items.slice(0, count).map((item) => (
              <tr key={item.id}>
                <td className="invoice-item-description list-wrap" data-label={labels.description}>
                  {item.description}
                </td>
                <td className="right-align" data-label={labels.quantity}>
                  {quantityText(item.quantity, item.unit)}
                </td>
                <td className="right-align" data-label={labels.unitPrice}>
                  {displayPlainUnitPrice(item.unit_price)}
                </td>
                <td className="right-align" data-label={labels.total}>
                  {displayPlainAmount(item.line_total)}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <div ref={endRef} />
      </div>
    </Card>
  );
}

function TotalsCard({ invoice, company }: { invoice: InvoiceWithItems; company: Company | null }) {
  const { t } = useTranslation();
  const money = (value: StoredNumber) =>
    `${displayPlainAmount(value)} ${String(invoice.currency ?? "")}`;
  const total = (
    <h5
      className="invoice-total"
      style={{ color: "#1976d2", marginTop: company?.is_vat_payer ? 16 : undefined }}
    >
      {t("invoice.total")}: {money(invoice.total)}
    </h5>
  );
  return (
    <Card className="invoice-totals-card">
      <h5>{t("invoice.totals")}</h5>
      <div className="right-align">
        {company?.is_vat_payer ? (
          <>
            <p style={{ fontSize: 16, marginBottom: 8 }}>
              {t("invoice.subtotal")}: <strong>{money(invoice.subtotal)}</strong>
            </p>
            <p style={{ fontSize: 16, marginBottom: 8 }}>
              {t("invoice.vat")}: <strong>{money(invoice.vat_amount)}</strong>
            </p>
            {total}
          </>
        ) : (
          <>
            {total}
            <p style={{ marginTop: 8 }}>
              <em>{t("invoice.notVatPayer")}</em>
            </p>
          </>
        )}
      </div>
    </Card>
  );
}

function IsdocCard({ invoice }: { invoice: InvoiceWithItems }) {
  const { t } = useTranslation();
  const [showDocument, setShowDocument] = useState(false);
  const [showMeta, setShowMeta] = useState(false);
  if (!invoice.original_isdoc && !invoice.isdoc_meta) return null;
  return (
    <Card className="invoice-isdoc-card">
      <div style={{ float: "right" }}>
        {invoice.original_isdoc && (
          <Button
            variant="ghost"
            size="sm"
            style={{ marginRight: 8 }}
            onClick={() => setShowDocument((shown) => !shown)}
          >
            <i className="material-icons left">insert_drive_file</i>
            {t(showDocument ? "invoice.hideOriginalISDOC" : "invoice.showOriginalISDOC")}
          </Button>
        )}
        {invoice.isdoc_meta && (
          <Button variant="ghost" size="sm" onClick={() => setShowMeta((shown) => !shown)}>
            <i className="material-icons left">info</i>
            {t(showMeta ? "invoice.hideMetadata" : "invoice.showMetadata")}
          </Button>
        )}
      </div>
      <h5>ISDOC</h5>
      {showDocument && invoice.original_isdoc && (
        <pre className="isdoc-document" style={PANEL_STYLE}>
          {invoice.original_isdoc}
        </pre>
      )}
      {showMeta && invoice.isdoc_meta && (
        <pre className="isdoc-meta" style={PANEL_STYLE}>
          {isdocMetaText(invoice.isdoc_meta)}
        </pre>
      )}
    </Card>
  );
}
