// Invoice arithmetic: the one place where money is computed. The C++ engine
// (engine/rules) mirrors every operation here bit for bit, and both are held to
// the shared cases in tests/cases/invoice_arithmetic.json, so the order of the
// floating-point operations below is part of the contract.

/** Any record with the three number fields of an item (form rows and stored items). */
export interface PricedItem {
  quantity: number;
  unit_price: number;
  vat_rate: number;
}

export interface InvoiceTotals {
  subtotal: number;
  vat_amount: number;
  total: number;
}

export interface VatBreakdownRow {
  rate: number;
  base: number;
  amount: number;
}

/**
 * Rounds to cents: the binary64 product with 100, to the nearest integer with
 * exact halves toward plus infinity, divided by 100 (1.005 gives 1, -0.125 gives -0.12).
 */
export function roundToCents(amount: number): number {
  return Math.round(amount * 100) / 100;
}

/** `quantity` × `unit_price`, unrounded. */
export function calculateLineTotal(item: PricedItem): number {
  return item.quantity * item.unit_price;
}

/** Line total × (`vat_rate` ÷ 100), the quotient taken first; unrounded. */
export function calculateLineVat(item: PricedItem): number {
  return calculateLineTotal(item) * (item.vat_rate / 100);
}

/**
 * Sums the unrounded line amounts in list order and rounds each total to cents.
 * The total is rounded from the unrounded sum, so it may differ by a cent from
 * subtotal + VAT. A non-payer's VAT is 0 whatever the rates.
 */
export function calculateInvoiceTotals(
  items: readonly PricedItem[],
  isVatPayer: boolean = true,
): InvoiceTotals {
  let net = 0;
  let vat = 0;
  for (const item of items) {
    net += calculateLineTotal(item);
    if (isVatPayer) {
      vat += calculateLineVat(item);
    }
  }
  const total = net + vat;
  return {
    subtotal: roundToCents(net),
    vat_amount: roundToCents(vat),
    total: roundToCents(total),
  };
}

/**
 * Groups the items by `vat_rate` (numeric equality, the first item of a rate
 * opens its group), rounds each group's base and VAT to cents, and orders the
 * rows by rate, highest first. A rate that is not a number equals nothing, so
 * each such item forms a row of its own; those rows follow all others in list
 * order, which keeps the order total.
 */
export function calculateVatBreakdown(items: readonly PricedItem[]): VatBreakdownRow[] {
  const groups: { rate: number; base: number; vat: number }[] = [];
  for (const item of items) {
    let group = groups.find((g) => g.rate === item.vat_rate);
    if (group === undefined) {
      group = { rate: item.vat_rate, base: 0, vat: 0 };
      groups.push(group);
    }
    group.base += calculateLineTotal(item);
    group.vat += calculateLineVat(item);
  }
  const rows = groups.map((g) => ({
    rate: g.rate,
    base: roundToCents(g.base),
    amount: roundToCents(g.vat),
  }));
  // Stable sort; NaN rates compare as "after every number".
  return rows.sort((a, b) => {
    const aNaN = Number.isNaN(a.rate);
    const bNaN = Number.isNaN(b.rate);
    if (aNaN || bNaN) {
      return Number(aNaN) - Number(bNaN);
    }
    return b.rate > a.rate ? 1 : b.rate < a.rate ? -1 : 0;
  });
}
