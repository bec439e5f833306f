// Random invoices through this module and through the engine's twin
// (engine/rules, via the engine_rules_parity program), compared bit for bit.
// CTest passes the program's path in QUILLORA_RULES_PARITY_CLI; without it the
// test is skipped. QUILLORA_PARITY_SEED repeats a reported run.
import { spawnSync } from "node:child_process";
import { describe, expect, test } from "vitest";
import {
  calculateInvoiceTotals,
  calculateLineTotal,
  calculateLineVat,
  calculateVatBreakdown,
  type PricedItem,
} from "./arithmetic";
import { formatCurrency } from "./format";

const cli = process.env.QUILLORA_RULES_PARITY_CLI;
const INVOICES = 10_000;

/** Small seeded generator (mulberry32), so a failing run can be repeated. */
function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomAmount(random: () => number): number {
  const kind = random();
  const sign = random() < 0.1 ? -1 : 1;
  if (kind < 0.02) return [Number.NaN, -0, 0, Number.POSITIVE_INFINITY][Math.floor(random() * 4)];
  if (kind < 0.25) return sign * Math.floor(random() * 20);
  // Typed prices: one to three decimals, many of them ending in 5 (near ties).
  if (kind < 0.55)
    return (sign * Math.floor(random() * 1_000_000)) / 10 ** (1 + Math.floor(random() * 3));
  if (kind < 0.75) return (sign * (Math.floor(random() * 100_000) + 0.5)) / 100;
  return sign * random() * 10 ** Math.floor(random() * 10 - 3);
}

function randomRate(random: () => number): number {
  const kind = random();
  if (kind < 0.01) return Number.NaN;
  if (kind < 0.02) return -0;
  if (kind < 0.9) return [0, 5, 10, 12, 19, 20, 21, 23][Math.floor(random() * 8)];
  return Math.floor(random() * 10_000) / 100;
}

const view = new DataView(new ArrayBuffer(8));
function bits(value: number): string {
  view.setFloat64(0, value);
  return view.getBigUint64(0).toString(16).padStart(16, "0");
}
/** Results compare by bits, except that every NaN is one (payloads differ between engines). */
function hex(value: number): string {
  return Number.isNaN(value) ? "NaN" : bits(value);
}

interface Results {
  lines: string[][];
  totals: string[];
  breakdown: string[][];
  money: string[];
}

function compute(items: PricedItem[], payer: boolean): Results {
  const totals = calculateInvoiceTotals(items, payer);
  const money: string[] = [];
  for (const item of items) {
    money.push(formatCurrency(item.unit_price, "sk", "EUR"));
    money.push(formatCurrency(calculateLineTotal(item), "cz", "CZK"));
  }
  for (const amount of [totals.subtotal, totals.vat_amount, totals.total]) {
    money.push(formatCurrency(amount, "sk", "EUR"));
  }
  return {
    lines: items.map((item) => [hex(calculateLineTotal(item)), hex(calculateLineVat(item))]),
    totals: [hex(totals.subtotal), hex(totals.vat_amount), hex(totals.total)],
    breakdown: calculateVatBreakdown(items).map((row) => [
      hex(row.rate),
      hex(row.base),
      hex(row.amount),
    ]),
    money,
  };
}

describe.skipIf(cli === undefined)("parity with the engine", () => {
  test(`${INVOICES} random invoices agree bit for bit`, () => {
    const seed = Number(process.env.QUILLORA_PARITY_SEED ?? Math.floor(Math.random() * 2 ** 32));
    const random = generator(seed);
    const invoices = Array.from({ length: INVOICES }, () => ({
      payer: random() < 0.8,
      items: Array.from({ length: Math.floor(random() * 11) }, () => ({
        quantity: randomAmount(random),
        unit_price: randomAmount(random),
        vat_rate: randomRate(random),
      })),
    }));
    const input = JSON.stringify({
      invoices: invoices.map(({ payer, items }) => ({
        payer,
        items: items.map((i) => [bits(i.quantity), bits(i.unit_price), bits(i.vat_rate)]),
      })),
    });
    const run = spawnSync(cli as string, [], { input, encoding: "utf8", maxBuffer: 1 << 28 });
    expect(run.error).toBeUndefined();
    expect(run.stderr).toBe("");
    expect(run.status).toBe(0);

    const engine = JSON.parse(run.stdout) as Results[];
    expect(engine).toHaveLength(INVOICES);
    const mismatches: string[] = [];
    invoices.forEach(({ payer, items }, index) => {
      const page = compute(items, payer);
      const differing = (Object.keys(page) as (keyof Results)[]).filter(
        (key) => JSON.stringify(page[key]) !== JSON.stringify(engine[index][key]),
      );
      if (differing.length > 0 && mismatches.length < 5) {
        const items = invoices[index].items.map((i) =>
          [i.quantity, i.unit_price, i.vat_rate].map(String),
        );
        mismatches.push(
          `invoice ${index} (payer ${payer}) items ${JSON.stringify(items)}` +
            differing
              .map(
                (key) =>
                  `\n  ${key}: page ${JSON.stringify(page[key])}\n  ${key}: engine ${JSON.stringify(engine[index][key])}`,
              )
              .join(""),
        );
      }
    });
    expect(mismatches, `seed ${seed} (set QUILLORA_PARITY_SEED to repeat)`).toEqual([]);
  }, 120_000);
});
