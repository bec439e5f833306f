// One item row of the invoice form: its inputs, the VAT rate select for a
// payer, the line total the form computed and the delete button. The form
// owns the rows; a row reports each change by the row's key, and is drawn
// again only when its own values or messages change.
import { memo } from "react";
import { Button, Input, SelectOptions, type InputProps, type SelectOption } from "../shell/kit";
import type { FormRow } from "./invoiceFormState";

export type RowField = "description" | "quantity" | "unit" | "unit_price";

/**
 * The column headers, which each field also carries as its own label: the
 * labels show where a narrow form lays an item out as a block of fields, and
 * the headers where it draws the item as one row of the table.
 */
export interface ItemLabels {
  quantity: string;
  unit: string;
  unitPrice: string;
  vatRate: string;
  lineTotal: string;
}

/** `options`, plus the current value drawn but not offered when it is none of them. */
export function withCurrent(
  options: SelectOption[],
  value: string | number,
  label: string,
): SelectOption[] {
  return options.some((option) => String(option.value) === String(value))
    ? options
    : [{ value, label, hidden: true }, ...options];
}

/**
 * An amount field: a text input, since a number input gives no value at all
 * for "12,50" or "1 000"; the form reads the text (lib/decimal.ts). The
 * keyboard of a touch screen offers digits and a decimal mark.
 */
function AmountInput(props: Omit<InputProps, "type" | "inputMode">) {
  return <Input type="text" inputMode="decimal" {...props} />;
}

export interface InvoiceItemRowProps {
  row: FormRow;
  index: number;
  isVatPayer: boolean;
  vatRates: readonly number[];
  lineTotal: string;
  canRemove: boolean;
  descriptionLabel: string;
  labels: ItemLabels;
  deleteLabel: string;
  descriptionError?: string;
  quantityError?: string;
  unitError?: string;
  unitPriceError?: string;
  vatRateError?: string;
  onChange: (key: number, field: RowField, value: string) => void;
  onVatChange: (key: number, rate: number) => void;
  onRemove: (key: number) => void;
}

export const InvoiceItemRow = memo(function InvoiceItemRow({
  row,
  index,
  isVatPayer,
  vatRates,
  lineTotal,
  canRemove,
  descriptionLabel,
  labels,
  deleteLabel,
  descriptionError,
  quantityError,
  unitError,
  unitPriceError,
  vatRateError,
  onChange,
  onVatChange,
  onRemove,
}: InvoiceItemRowProps) {
  const name = (field: string) => `items.${index}.${field}`;
  const descriptionId = `invoice-item-${row.key}-description`;
  const vatRateId = `invoice-item-${row.key}-vat-rate`;
  const vatOptions = withCurrent(
    vatRates.map((rate) => ({ value: rate, label: `${rate}%` })),
    row.vat_rate,
    `${row.vat_rate}%`,
  );
  return (
    <tr className="invoice-item">
      <td className="invoice-item-description">
        <div className="input-field table-description-field">
          <textarea
            id={descriptionId}
            name={name("description")}
            className={descriptionError ? "materialize-textarea invalid" : "materialize-textarea"}
            placeholder={descriptionLabel}
            style={{ minHeight: 48 }}
            value={row.description}
            aria-invalid={descriptionError ? true : undefined}
            onChange={(event) => onChange(row.key, "description", event.target.value)}
          />
          <label htmlFor={descriptionId} className="active">
            {descriptionLabel}
          </label>
          {descriptionError && <span className="helper-text red-text">{descriptionError}</span>}
        </div>
      </td>
      <td className="invoice-item-quantity">
        <AmountInput
          className="table-input invoice-item-field"
          label={labels.quantity}
          name={name("quantity")}
          value={row.quantity}
          error={quantityError}
          onChange={(event) => onChange(row.key, "quantity", event.target.value)}
        />
      </td>
      <td className="invoice-item-unit">
        <Input
          className="table-input invoice-item-field"
          label={labels.unit}
          type="text"
          name={name("unit")}
          placeholder="ks"
          value={row.unit}
          error={unitError}
          onChange={(event) => onChange(row.key, "unit", event.target.value)}
        />
      </td>
      <td className="invoice-item-price">
        <AmountInput
          className="table-input invoice-item-field"
          label={labels.unitPrice}
          name={name("unit_price")}
          value={row.unit_price}
          error={unitPriceError}
          onChange={(event) => onChange(row.key, "unit_price", event.target.value)}
        />
      </td>
      {isVatPayer && (
        <td className="invoice-item-vat">
          <div className="table-select-wrapper invoice-item-field">
            <label htmlFor={vatRateId}>{labels.vatRate}</label>
            <select
              id={vatRateId}
              name={name("vat_rate")}
              className={
                vatRateError
                  ? "browser-default custom-select invoice-table-select invalid"
                  : "browser-default custom-select invoice-table-select"
              }
              value={String(row.vat_rate)}
              aria-invalid={vatRateError ? true : undefined}
              onChange={(event) => onVatChange(row.key, Number(event.target.value))}
            >
              <SelectOptions options={vatOptions} />
            </select>
            {vatRateError && <span className="helper-text red-text">{vatRateError}</span>}
          </div>
        </td>
      )}
      <td className="right-align invoice-item-total" data-label={labels.lineTotal}>
        {lineTotal}
      </td>
      <td className="invoice-item-remove">
        <Button
          variant="danger"
          size="sm"
          disabled={!canRemove}
          aria-label={deleteLabel}
          onClick={() => onRemove(row.key)}
        >
          <i className="material-icons">delete</i>
        </Button>
      </td>
    </tr>
  );
});
