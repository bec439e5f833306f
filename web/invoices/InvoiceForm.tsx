import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type FormEvent,
  type KeyboardEvent,
} from "react";
import { useTranslation } from "react-i18next";
import { Button, Input, RadioGroup, Select } from "../shell/kit";
import { useSortedByName } from "../shell/nameOrder";
import { useAppStore } from "../shell/store";
import { isVatPayerUnlessCleared } from "../storage/companyRules";
import type { InvoiceWithItems } from "../storage/types";
import {
  calculateInvoiceTotals,
  calculateLineTotal,
  calculateVatBreakdown,
} from "../lib/invoices/arithmetic";
import { displayCurrency, getVatRates } from "../lib/invoices/format";
import {
  formRecord,
  initialFormState,
  newRow,
  runningNumber,
  type FormState,
} from "./invoiceFormState";
import { InvoiceItemRow, withCurrent, type ItemLabels, type RowField } from "./InvoiceItemRow";
import { useLazyRowCount } from "./lazyRows";
import { firstIssuePerPath, validate } from "../lib/fieldRules";
import { TRANSLATED_MESSAGES, invoiceSchema, type InvoiceFormValues } from "./validation";

export const INVOICE_FORM_ID = "invoice-form";

const STATUS_KEYS = ["draft", "sent", "paid", "cancelled"] as const;

/** A row's fields in the order the page shows them. */
const ROW_FIELDS = ["description", "quantity", "unit", "unit_price", "vat_rate"] as const;

/** The first field, in page order, of the first item row at or after `from` that shows a message. */
function firstRowMessage(shown: Map<string, string>, from: number): string | undefined {
  let first: { index: number; order: number } | undefined;
  for (const path of shown.keys()) {
    const [head, at, field] = path.split(".");
    const index = Number(at);
    const order = ROW_FIELDS.indexOf(field as (typeof ROW_FIELDS)[number]);
    if (head !== "items" || !Number.isInteger(index) || index < from || order < 0) continue;
    if (!first || index < first.index || (index === first.index && order < first.order)) {
      first = { index, order };
    }
  }
  return first && `items.${first.index}.${ROW_FIELDS[first.order]}`;
}

const PAYMENT_METHODS = [
  ["bank_transfer", "invoice.paymentMethods.bankTransfer"],
  ["cash", "invoice.paymentMethods.cash"],
  ["card", "invoice.paymentMethods.card"],
] as const;

/**
 * Enter in a single-line field would submit the form, and a save gives a new
 * invoice its number: a half-written invoice would use one up. Only the save
 * button saves; Enter in the description still starts a new line.
 */
function keepEnterFromSubmitting(event: KeyboardEvent<HTMLFormElement>) {
  // An Enter that ends a composition (an input method's) is the method's own.
  const composing = event.nativeEvent.isComposing;
  if (event.key === "Enter" && !composing && event.target instanceof HTMLInputElement) {
    event.preventDefault();
  }
}

export interface InvoiceFormProps {
  /** The invoice to edit, or the source of a copy; none for a new invoice. */
  invoice?: InvoiceWithItems | null;
  onSubmit: (values: InvoiceFormValues) => void | Promise<void>;
  isCopying?: boolean;
}

/**
 * The one form in which an invoice is written. Its starting values are
 * computed once, when it is created; the page creates a fresh form for
 * another invoice. Nothing is checked while the user first types: the first
 * submit checks everything, and every change after it checks again. The
 * page's submit button, outside the form, names it by its id.
 */
export function InvoiceForm({ invoice, onSubmit, isCopying = false }: InvoiceFormProps) {
  const { t, i18n } = useTranslation();
  const { clients: stored, company } = useAppStore();
  // The select offers them by name as the interface language sorts, and a new invoice takes the first.
  const clients = useSortedByName(stored);
  const locale = company?.locale ?? "sk";
  const vatPayer = isVatPayerUnlessCleared(company?.is_vat_payer);
  const vatRates = useMemo(() => getVatRates(locale), [locale]);
  // One object while the language stays, so that unchanged rows are not drawn again.
  const itemLabels = useMemo<ItemLabels>(
    () => ({
      quantity: t("invoice.quantity"),
      unit: t("invoice.unit"),
      unitPrice: t("invoice.unitPrice"),
      vatRate: t("invoice.vatRate"),
      lineTotal: t("invoice.lineTotal"),
    }),
    [t],
  );

  const [state, setState] = useState<FormState>(() =>
    initialFormState(invoice, isCopying, {
      clients,
      company,
      now: new Date(),
      language: i18n.language,
    }),
  );
  const nextKey = useRef(state.rows.length);
  const [submitTried, setSubmitTried] = useState(false);
  const formRef = useRef<HTMLFormElement>(null);
  // A long invoice draws its item rows as they are scrolled to; the state
  // holds, checks and saves every row.
  const { count: drawnRows, endRef, reveal } = useLazyRowCount(state.rows.length);
  // The field to focus once its row is drawn.
  const focusWhenDrawn = useRef<string | null>(null);

  useEffect(() => {
    const name = focusWhenDrawn.current;
    if (name === null) return;
    const field = formRef.current?.querySelector<HTMLElement>(`[name="${name}"]`);
    if (!field) return;
    focusWhenDrawn.current = null;
    field.focus();
  });

  // After the first submit every change is checked again, so a corrected
  // field loses its message at once.
  const messages = useMemo(() => {
    if (!submitTried) return new Map<string, string>();
    const result = validate(invoiceSchema, formRecord(state));
    if (result.success) return new Map<string, string>();
    const shown = firstIssuePerPath(result.issues);
    for (const [path, message] of shown) {
      if (TRANSLATED_MESSAGES.has(message)) shown.set(path, t(message));
    }
    return shown;
  }, [state, submitTried, t]);

  const set = <K extends keyof FormState>(field: K, value: FormState[K]) =>
    setState((current) => ({ ...current, [field]: value }));

  const changeRow = useCallback((key: number, field: RowField, value: string) => {
    setState((current) => ({
      ...current,
      rows: current.rows.map((row) => (row.key === key ? { ...row, [field]: value } : row)),
    }));
  }, []);
  const changeVat = useCallback((key: number, rate: number) => {
    setState((current) => ({
      ...current,
      rows: current.rows.map((row) => (row.key === key ? { ...row, vat_rate: rate } : row)),
    }));
  }, []);
  const removeRow = useCallback((key: number) => {
    setState((current) =>
      current.rows.length > 1
        ? { ...current, rows: current.rows.filter((row) => row.key !== key) }
        : current,
    );
  }, []);
  const addRow = () => {
    const row = newRow(nextKey.current++, company);
    // The new row is drawn even where the rows above it are not yet.
    reveal(state.rows.length + 1);
    setState((current) => ({ ...current, rows: [...current.rows, row] }));
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    setSubmitTried(true);
    const result = validate(invoiceSchema, formRecord(state));
    if (!result.success) {
      const shown = firstIssuePerPath(result.issues);
      // In the order of the page, the first field that shows a message; a row
      // not drawn yet lies between the drawn rows and what follows the table,
      // and is drawn first when its field is the one.
      const fields = formRef.current?.querySelectorAll<HTMLInputElement>("input, select, textarea");
      const first = Array.from(fields ?? []).find((element) => shown.has(element.name));
      const hidden = firstRowMessage(shown, drawnRows);
      const end = endRef.current;
      const beyondRows =
        !first || (end && end.compareDocumentPosition(first) & Node.DOCUMENT_POSITION_FOLLOWING);
      if (hidden && beyondRows) {
        focusWhenDrawn.current = hidden;
        reveal(Number(hidden.split(".")[1]) + 1);
      } else {
        first?.focus();
      }
      return;
    }
    await onSubmit(result.data);
  };

  if (clients.length === 0) {
    return <p className="center-align">{t("invoice.noClients")}</p>;
  }

  const currentClient =
    invoice?.client?.id === state.client_id ? invoice.client.name : String(state.client_id);
  const clientOptions = withCurrent(
    clients.map((client) => ({ value: client.id, label: client.name })),
    state.client_id,
    currentClient,
  );
  const paymentOptions = withCurrent(
    PAYMENT_METHODS.map(([value, key]) => ({ value, label: t(key) })),
    state.payment_method,
    state.payment_method,
  );

  // Figures come from what the fields read as only; a field that is no number
  // yet counts as 0 (its message says so). A figure too large to be computed
  // shows as a dash: never "NaN" or "∞", nor a sum that leaves a line out.
  const money = (amount: number) =>
    Number.isFinite(amount) ? displayCurrency(amount, locale, state.currency) : "–";
  const priced = state.rows.map((row) => ({
    quantity: runningNumber(row.quantity),
    unit_price: runningNumber(row.unit_price),
    vat_rate: row.vat_rate,
  }));
  const totals = calculateInvoiceTotals(priced, vatPayer);
  const breakdown = vatPayer ? calculateVatBreakdown(priced) : [];
  const descriptionLabel = t("invoice.description");

  return (
    <form
      id={INVOICE_FORM_ID}
      ref={formRef}
      onKeyDown={keepEnterFromSubmitting}
      onSubmit={(event) => void submit(event)}
    >
      <div className="row">
        {/* Each on a row of its own: a client's full name is often long. */}
        <Select
          className="col s12"
          name="client_id"
          label={t("invoice.client")}
          options={clientOptions}
          value={String(state.client_id)}
          error={messages.get("client_id")}
          onChange={(event) => set("client_id", Number(event.target.value))}
        />
        <div className="col s12">
          <RadioGroup
            name="status"
            label={t("invoice.statusLabel")}
            options={STATUS_KEYS.map((status) => ({
              value: status,
              label: t(`invoice.status.${status}`),
            }))}
            value={state.status}
            error={messages.get("status")}
            onChange={(event) => set("status", event.target.value)}
          />
        </div>
        {(
          [
            ["issue_date", "invoice.issueDate"],
            ["due_date", "invoice.dueDate"],
            ["delivery_date", "invoice.deliveryDate"],
          ] as const
        ).map(([field, label]) => (
          // A sixth of the row holds a date and its label only in a wide window.
          <Input
            key={field}
            className="col s12 m4 l2"
            type="date"
            name={field}
            label={t(label)}
            value={state[field]}
            error={messages.get(field)}
            onChange={(event) => set(field, event.target.value)}
          />
        ))}
        <div className="col s12" />
        <Select
          className="col s12 m6"
          name="payment_method"
          label={t("invoice.paymentMethod")}
          options={paymentOptions}
          value={state.payment_method}
          error={messages.get("payment_method")}
          onChange={(event) => set("payment_method", event.target.value)}
        />
      </div>

      <h5>{t("invoice.items")}</h5>
      <div className="invoice-items-area">
        <table className={vatPayer ? "striped invoice-items" : "striped invoice-items without-vat"}>
          <thead>
            <tr>
              <th>{descriptionLabel}</th>
              <th>{itemLabels.quantity}</th>
              <th>{itemLabels.unit}</th>
              <th>{itemLabels.unitPrice}</th>
              {vatPayer && <th>{itemLabels.vatRate}</th>}
              <th className="right-align">{itemLabels.lineTotal}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {state.rows.slice(0, drawnRows).map((row, index) => (
              <InvoiceItemRow
                key={row.key}
                row={row}
                index={index}
                isVatPayer={vatPayer}
                vatRates={vatRates}
                lineTotal={money(calculateLineTotal(priced[index]))}
                canRemove={state.rows.length > 1}
                descriptionLabel={descriptionLabel}
                labels={itemLabels}
                deleteLabel={t("common.delete")}
                descriptionError={messages.get(`items.${index}.description`)}
                quantityError={messages.get(`items.${index}.quantity`)}
                unitError={messages.get(`items.${index}.unit`)}
                unitPriceError={messages.get(`items.${index}.unit_price`)}
                vatRateError={messages.get(`items.${index}.vat_rate`)}
                onChange={changeRow}
                onVatChange={changeVat}
                onRemove={removeRow}
              />
            ))}
          </tbody>
        </table>
      </div>
      <div ref={endRef} />

      <div style={{ marginTop: 16 }}>
        <Button onClick={addRow}>
          <i className="material-icons left">add</i> {t("invoice.addItem")}
        </Button>
        {messages.has("items") && <p className="red-text">{messages.get("items")}</p>}
      </div>

      <div className="right-align invoice-totals" style={{ marginTop: 16 }}>
        {vatPayer && (
          <p>
            {t("invoice.subtotal")}: {money(totals.subtotal)}
          </p>
        )}
        {breakdown.map((row, index) => (
          <p key={index}>
            {t("invoice.vat")} {row.rate}%: {money(row.amount)}
          </p>
        ))}
        <h5>
          {t("invoice.total")}: {money(totals.total)}
        </h5>
        {!vatPayer && <p style={{ fontStyle: "italic" }}>{t("invoice.notVatPayer")}</p>}
      </div>

      <Input
        type="text"
        name="notes"
        label={t("invoice.notes")}
        placeholder="Additional notes or payment instructions..."
        value={state.notes}
        error={messages.get("notes")}
        onChange={(event) => set("notes", event.target.value)}
      />
    </form>
  );
}
