import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Card } from "../shell/kit";
import type { ReadAhead, SetCurrentPage } from "../lib/navigation";
import { useNotify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { useAppStore } from "../shell/store";
import { isVatPayerUnlessCleared } from "../storage/companyRules";
import { useStorage } from "../storage/context";
import type { InvoiceItemInput, InvoiceWithItems } from "../storage/types";
import { calculateInvoiceTotals, calculateLineTotal } from "../lib/invoices/arithmetic";
import { INVOICE_FORM_ID, InvoiceForm } from "./InvoiceForm";
import { isAsStored, itemsAsStored } from "./invoiceFormState";
import { readOutcome, useReadAhead } from "./readAhead";
import type { InvoiceFormValues } from "./validation";

export interface InvoiceEditPageProps {
  /** The invoice to edit; null for a new invoice or a copy. */
  id: number | null;
  /** The invoice with `id` as read just before the page was shown; the page reads it when absent. */
  readAhead?: ReadAhead;
  setCurrentPage: SetCurrentPage;
}

/**
 * Edits the invoice with `id`, or creates one: a copy of the store's invoice
 * to copy when one is waiting, else a new invoice. Another id is another
 * editor, so the choice is made afresh.
 */
export function InvoiceEditPage({ id, readAhead, setCurrentPage }: InvoiceEditPageProps) {
  return (
    <InvoiceEditor
      key={id ?? "new"}
      id={id}
      readAhead={readAhead}
      setCurrentPage={setCurrentPage}
    />
  );
}

/** What the editor shows of the invoice it edits. */
type Loaded =
  | { state: "loading" }
  | { state: "found"; invoice: InvoiceWithItems }
  | { state: "missing" }
  | { state: "failed" };

function InvoiceEditor({ id, readAhead, setCurrentPage }: InvoiceEditPageProps) {
  const { t } = useTranslation();
  const storage = useStorage();
  const { company, invoiceToCopy, setInvoiceToCopy, setInvoices } = useAppStore();
  const notify = useNotify();
  // Taken once when the editor opens; the store's slot is emptied below, but
  // the copy holds until the page is left.
  const [copySource] = useState(() => (id == null ? invoiceToCopy : null));
  const read = useReadAhead(id, readAhead);
  const [loaded, setLoaded] = useState<Loaded>(() =>
    read ? readOutcome(read.invoice) : { state: "loading" },
  );
  const [saving, setSaving] = useState(false);
  // A second submit before the first redraw must not save twice.
  const savingNow = useRef(false);

  useEffect(() => {
    if (copySource) setInvoiceToCopy(null);
  }, [copySource, setInvoiceToCopy]);

  useEffect(() => {
    if (id == null || read) return;
    let current = true;
    storage
      .getInvoiceWithItems(id)
      .then((invoice) => {
        if (current) setLoaded(readOutcome(invoice));
      })
      .catch((error: unknown) => {
        console.error("Failed to load invoice:", error);
        if (!current) return;
        notify.error(messageOf(error, "Failed to load invoice. Please try again."));
        setLoaded({ state: "failed" });
      });
    return () => {
      current = false;
    };
  }, [id, read, storage, notify]);

  const save = useCallback(
    async (values: InvoiceFormValues) => {
      if (savingNow.current) return;
      savingNow.current = true;
      setSaving(true);
      try {
        // The figures of an edited invoice are its own while its lines are
        // as stored: an imported invoice keeps its document's line amounts,
        // and its totals, which may differ by a cent from what the program
        // computes. Any change of its lines computes them all again.
        const stored = id != null && loaded.state === "found" ? loaded.invoice : null;
        const totals =
          stored && itemsAsStored(values.items, stored.items)
            ? { subtotal: stored.subtotal, vat_amount: stored.vat_amount, total: stored.total }
            : calculateInvoiceTotals(values.items, isVatPayerUnlessCleared(company?.is_vat_payer));
        const items: InvoiceItemInput[] = values.items.map((item, index) => ({
          description: item.description,
          quantity: item.quantity,
          unit: item.unit,
          unit_price: item.unit_price,
          vat_rate: item.vat_rate,
          line_total:
            stored && isAsStored(item) ? item.stored.line_total : calculateLineTotal(item),
          sort_order: index,
        }));
        const header = {
          client_id: values.client_id,
          issue_date: values.issue_date,
          due_date: values.due_date,
          delivery_date: values.delivery_date ? values.delivery_date : null,
          payment_method: values.payment_method,
          currency: values.currency,
          notes: values.notes,
          status: values.status,
          subtotal: totals.subtotal,
          vat_amount: totals.vat_amount,
          total: totals.total,
        };
        if (id != null) {
          // The number, the payment date and the ISDOC fields are not touched.
          await storage.updateInvoice(id, header, items);
          notify.success(t("Invoice updated successfully"));
        } else {
          // The number is drawn with the insert, so a failed save uses none up.
          await storage.createNumberedInvoice(header, items);
          notify.success(t("Invoice created successfully"));
        }
        setInvoices(await storage.getInvoices());
        setCurrentPage("dashboard");
      } catch (error) {
        console.error("Failed to save invoice:", error);
        notify.error(messageOf(error, "Failed to save invoice. Please try again."));
      } finally {
        savingNow.current = false;
        setSaving(false);
      }
    },
    [id, loaded, company, storage, setInvoices, setCurrentPage, t, notify],
  );

  const toList = () => setCurrentPage("invoices");
  const title = t(id != null ? "invoice.editInvoice" : "invoice.addInvoice");
  const heading = (
    <div className="row">
      <div className="col s12">
        <h4>{title}</h4>
      </div>
    </div>
  );

  if (id != null && loaded.state === "loading") {
    return (
      <div>
        {heading}
        <p>{t("common.loading")}</p>
      </div>
    );
  }
  if (id != null && loaded.state !== "found") {
    // Never a blank form here: saving it would overwrite the stored invoice.
    return (
      <div>
        {heading}
        <Card>
          <p>{t(loaded.state === "missing" ? "invoice.notFound" : "common.error")}</p>
        </Card>
        <div className="right-align">
          <Button variant="secondary" onClick={toList}>
            {t("common.back")}
          </Button>
        </div>
      </div>
    );
  }

  const invoice = loaded.state === "found" ? loaded.invoice : copySource;
  return (
    <div>
      {heading}
      <Card>
        <InvoiceForm invoice={invoice} isCopying={copySource != null} onSubmit={save} />
      </Card>
      <div className="right-align">
        <Button variant="secondary" onClick={toList}>
          {t("common.cancel")}
        </Button>{" "}
        <Button type="submit" form={INVOICE_FORM_ID} disabled={saving}>
          {t("common.submit")}
        </Button>
      </div>
    </div>
  );
}
