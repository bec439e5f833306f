// The dashboard's four figures, worked out at every drawing from the store's
// lists, or from the database's summary while the lists are not loaded yet:
// nothing is rounded before display.
import type { Client, DashboardSummary, InvoiceRow } from "../storage/types";

/** The amount of paid invoices in one currency, as stored in their `currency`. */
export interface RevenueAmount {
  currency: string;
  amount: number;
}

export interface DashboardFigures {
  /** Every invoice, whatever its status. */
  totalInvoices: number;
  totalClients: number;
  /** Invoices whose status is "sent". */
  unpaidInvoices: number;
  /**
   * The totals of the paid invoices, one sum per currency: the currency the
   * company's new invoices take first, then the others in the order they first
   * appear in the list (newest invoice first). Never empty: with nothing paid
   * it holds zero in the company's currency.
   */
  totalRevenue: RevenueAmount[];
}

/** The currency a company's new invoices take: "EUR" for "sk" (or no company), else "CZK". */
export function defaultCurrencyOf(locale: string | null | undefined): string {
  return locale === "sk" || locale === null || locale === undefined ? "EUR" : "CZK";
}

/**
 * Sums the paid totals per currency, `homeCurrency` first; with nothing paid,
 * zero in `homeCurrency`. Amounts in different currencies are never
 * added together. A total that is not a finite number (a damaged row) is left
 * out rather than turning the sum into text or NaN; the row still counts.
 */
export function revenueByCurrency(
  invoices: readonly InvoiceRow[],
  homeCurrency: string,
): RevenueAmount[] {
  const sums = new Map<string, number>();
  for (const invoice of invoices) {
    if (invoice.status !== "paid") continue;
    const total: unknown = invoice.total;
    if (typeof total !== "number" || !Number.isFinite(total)) continue;
    const currency = typeof invoice.currency === "string" ? invoice.currency : "";
    sums.set(currency, (sums.get(currency) ?? 0) + total);
  }
  return homeCurrencyFirst(
    Array.from(sums, ([currency, amount]) => ({ currency, amount })),
    homeCurrency,
  );
}

// Zero in the company's currency when nothing is paid; otherwise that currency
// leads and a stable sort keeps the others in order.
function homeCurrencyFirst(amounts: RevenueAmount[], homeCurrency: string): RevenueAmount[] {
  if (amounts.length === 0) return [{ currency: homeCurrency, amount: 0 }];
  return [...amounts].sort(
    (a, b) => Number(b.currency === homeCurrency) - Number(a.currency === homeCurrency),
  );
}

export function dashboardFigures(
  invoices: readonly InvoiceRow[],
  clients: readonly Client[],
  locale: string | null | undefined,
): DashboardFigures {
  return {
    totalInvoices: invoices.length,
    totalClients: clients.length,
    unpaidInvoices: invoices.filter((invoice) => invoice.status === "sent").length,
    totalRevenue: revenueByCurrency(invoices, defaultCurrencyOf(locale)),
  };
}

/** The same figures from the database's summary of the company. */
export function summaryFigures(
  summary: DashboardSummary,
  locale: string | null | undefined,
): DashboardFigures {
  return {
    totalInvoices: summary.totalInvoices,
    totalClients: summary.totalClients,
    unpaidInvoices: summary.unpaidInvoices,
    totalRevenue: homeCurrencyFirst(summary.paidByCurrency, defaultCurrencyOf(locale)),
  };
}
