// The dashboard's summary, worked out by the database, against the figures the
// dashboard works out from the whole lists, on a real company file.
import { beforeEach, describe, expect, test } from "vitest";
import type { AppStorage } from "../storage/storage";
import { hostPerFile, newStorage, quietConsole } from "../storage/testing/fixtures";
import { displayCurrency } from "../lib/invoices/format";
import { dashboardFigures, summaryFigures, type DashboardFigures } from "./dashboardFigures";

// The revenue as the card writes it: the database may add in another order
// than the page, so the sums can differ in their last binary digits only.
const shown = (figures: DashboardFigures, locale: string | undefined) => ({
  ...figures,
  totalRevenue: figures.totalRevenue.map(({ currency, amount }) =>
    displayCurrency(amount, locale ?? "sk", currency),
  ),
});

const t = hostPerFile();
let s: AppStorage;

beforeEach(async () => {
  quietConsole();
  s = newStorage(t.bridge);
  await s.initDatabase("company_1.db");
});

// [currency, status, total] in the order they were created, oldest first. The
// totals include sums that binary floating point does not hold exactly, a
// currency written in no column (NULL), and totals that are not numbers.
const MIXED: [string | null, string, number | string | null][] = [
  ["EUR", "paid", 0.1],
  ["CZK", "paid", 1210],
  ["EUR", "paid", 0.2],
  ["EUR", "sent", 99.99],
  ["USD", "paid", 12.345],
  ["CZK", "draft", 5],
  ["EUR", "cancelled", 7],
  [null, "paid", 3],
  ["EUR", "paid", "12.5"],
  ["CZK", "sent", 0.01],
  ["EUR", "paid", 1234567.89],
  ["CZK", "paid", 0.3],
];

async function fill(rows: typeof MIXED, clients: number) {
  const db = t.raw("company_1.db");
  for (let c = 1; c <= clients; c++)
    await db.execute("INSERT INTO clients (name) VALUES (?)", [`Client ${c}`]);
  for (const [i, [currency, status, total]] of rows.entries()) {
    await db.execute(
      `INSERT INTO invoices (invoice_number, client_id, issue_date, due_date, currency, subtotal,
         vat_amount, total, status, created_at) VALUES (?, 1, '2026-01-01', '2026-01-15', ?, 0, 0, ?, ?, ?)`,
      [`N-${i}`, currency, total, status, `2026-01-01 10:00:${String(i).padStart(2, "0")}`],
    );
  }
}

describe("the dashboard's summary", () => {
  test.each([
    { name: "no invoices and no clients", rows: [] as typeof MIXED, clients: 0 },
    { name: "mixed currencies and statuses", rows: MIXED, clients: 3 },
    { name: "nothing paid", rows: MIXED.filter(([, status]) => status !== "paid"), clients: 1 },
  ])("gives the figures and newest five the whole lists give: $name", async ({ rows, clients }) => {
    await fill(rows, clients);
    const summary = await s.getDashboardSummary();
    const invoices = await s.getInvoices();
    const all = await s.getClients();
    for (const locale of ["sk", "cz", undefined]) {
      expect(shown(summaryFigures(summary, locale), locale), String(locale)).toEqual(
        shown(dashboardFigures(invoices, all, locale), locale),
      );
    }
    expect(summary.recentInvoices).toEqual(invoices.slice(0, 5));
  });
});
