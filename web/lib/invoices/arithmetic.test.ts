import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import {
  calculateInvoiceTotals,
  calculateLineTotal,
  calculateLineVat,
  calculateVatBreakdown,
  roundToCents,
  type InvoiceTotals,
  type PricedItem,
} from "./arithmetic";

// The same file drives engine/rules/tests, so both halves compute alike.
type Num = number | string;
interface InvoiceCase {
  name: string;
  items: [Num, Num, Num][];
  lines?: [Num, Num][];
  totals: Record<keyof InvoiceTotals, Num>;
  nonPayerTotals: Record<keyof InvoiceTotals, Num>;
  breakdown: [Num, Num, Num][];
}
const table = JSON.parse(
  readFileSync(new URL("../../../tests/cases/invoice_arithmetic.json", import.meta.url), "utf8"),
) as { rounding: { name: string; amount: Num; cents: Num }[]; invoices: InvoiceCase[] };

function value(n: Num): number {
  return typeof n === "number" ? n : n === "-0" ? -0 : Number(n);
}
// Shortest round-trip text: distinct doubles give distinct texts, -0 included.
function exact(n: number): string {
  return Object.is(n, -0) ? "-0" : String(n);
}
function items(c: InvoiceCase): PricedItem[] {
  return c.items.map(([q, p, r]) => ({
    quantity: value(q),
    unit_price: value(p),
    vat_rate: value(r),
  }));
}
function totalsText(t: InvoiceTotals): string[] {
  return [exact(t.subtotal), exact(t.vat_amount), exact(t.total)];
}
function wantTotals(t: Record<keyof InvoiceTotals, Num>): string[] {
  return [t.subtotal, t.vat_amount, t.total].map((n) => exact(value(n)));
}

describe("roundToCents", () => {
  test.each(table.rounding)("$name", ({ amount, cents }) => {
    expect(exact(roundToCents(value(amount)))).toBe(exact(value(cents)));
  });
});

describe.each(table.invoices)("$name", (c) => {
  test("line amounts", () => {
    if (c.lines === undefined) return;
    const got = items(c).map((item) =>
      [calculateLineTotal(item), calculateLineVat(item)].map(exact),
    );
    expect(got).toEqual(c.lines.map((line) => line.map((n) => exact(value(n)))));
  });

  test("totals of a VAT payer, the flag left out", () => {
    expect(totalsText(calculateInvoiceTotals(items(c)))).toEqual(wantTotals(c.totals));
    expect(totalsText(calculateInvoiceTotals(items(c), true))).toEqual(wantTotals(c.totals));
  });

  test("totals of a non-payer", () => {
    expect(totalsText(calculateInvoiceTotals(items(c), false))).toEqual(
      wantTotals(c.nonPayerTotals),
    );
  });

  test("VAT breakdown", () => {
    const got = calculateVatBreakdown(items(c)).map((row) =>
      [row.rate, row.base, row.amount].map(exact),
    );
    expect(got).toEqual(c.breakdown.map((row) => row.map((n) => exact(value(n)))));
  });
});

test("items are read only through their three number fields", () => {
  const stored = [
    {
      id: 7,
      invoice_id: 3,
      description: "Work",
      quantity: 3,
      unit: "h",
      unit_price: 0.335,
      vat_rate: 23,
      line_total: 999,
      sort_order: 0,
    },
  ];
  expect(calculateInvoiceTotals(stored)).toEqual({ subtotal: 1.01, vat_amount: 0.23, total: 1.24 });
  expect(stored[0].line_total).toBe(999);
});
