import { useMemo, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Card, pressable } from "../shell/kit";
import type { NavigateTo } from "../lib/navigation";
import { languageTag } from "../lib/pageLanguage";
import { useAppStore } from "../shell/store";
import { dashboardFigures, summaryFigures } from "./dashboardFigures";
import { displayCurrency, displayDate } from "../lib/invoices/format";
import { StatusBadge } from "./StatusBadge";

const RECENT_INVOICES = 5;

interface FigureCardProps {
  label: string;
  icon: string;
  colour: string;
  /**
   * Only the figures that lead to a list take a click, and Enter or Space once
   * Tab reaches them; they then look hoverable.
   */
  onOpen?: () => void;
  /** Classes and style of the value; the counts take the figure's default size. */
  valueClassName?: string;
  valueStyle?: CSSProperties;
  children: ReactNode;
}

/**
 * The style that lets the revenue fit its card: the style sheet scales the
 * type to the card's width over the longest line's length in characters, so a
 * sum of a billion in several currencies stays inside at every window width.
 */
export function revenueFit(lines: readonly string[]): CSSProperties {
  const longest = Math.max(1, ...lines.map((line) => line.length));
  return { "--figure-chars": longest } as CSSProperties;
}

function FigureCard({
  label,
  icon,
  colour,
  onOpen,
  valueClassName,
  valueStyle,
  children,
}: FigureCardProps) {
  return (
    <Card
      className={onOpen ? "hoverable dashboard-figure" : "dashboard-figure"}
      style={onOpen ? { cursor: "pointer" } : undefined}
      {...(onOpen && pressable(onOpen, "link"))}
    >
      <div className="dashboard-figure-row">
        <div className="dashboard-figure-label">
          <div className={`p-3 ${colour} lighten-4 rounded-lg dashboard-figure-icon`}>
            <i className={`material-icons ${colour}-text text-darken-2`} style={{ fontSize: 24 }}>
              {icon}
            </i>
          </div>
          <p className="grey-text">{label}</p>
        </div>
        <div
          className={
            valueClassName ? `dashboard-figure-value ${valueClassName}` : "dashboard-figure-value"
          }
          style={valueStyle}
        >
          {children}
        </div>
      </div>
    </Card>
  );
}

/**
 * The start page: four figures about the current company's invoices and
 * clients, and its newest invoices. Everything comes from the store (its
 * lists, or the start-up's summary until the lists are loaded); the page
 * queries nothing and is drawn again whenever the store changes.
 */
export function Dashboard({ navigateTo }: { navigateTo: NavigateTo }) {
  const { t, i18n } = useTranslation();
  // Counts are grouped as the interface writes numbers ("10 010"); money keeps the company's country.
  const language = languageTag(i18n.language, "page");
  const counts = useMemo(() => new Intl.NumberFormat(language), [language]);
  const { invoices, clients, company, dashboardSummary, setInvoiceFilter } = useAppStore();
  const companyLocale = dashboardSummary ? dashboardSummary.locale : company?.locale;
  const locale = companyLocale ?? "sk";
  const figures = dashboardSummary
    ? summaryFigures(dashboardSummary, companyLocale)
    : dashboardFigures(invoices, clients, companyLocale);
  const recent = dashboardSummary
    ? dashboardSummary.recentInvoices
    : invoices.slice(0, RECENT_INVOICES);
  const revenue = figures.totalRevenue.map(({ currency, amount }) => ({
    currency,
    text: displayCurrency(amount, locale, currency),
  }));
  // Each cell repeats its header as the label that narrow windows show.
  const labels = {
    number: t("invoice.invoiceNumber"),
    issued: t("invoice.issueDate"),
    total: t("invoice.total"),
    status: t("invoice.statusLabel"),
  };

  return (
    <div>
      <div className="row">
        <div className="col s12">
          <h4>{t("nav.dashboard")}</h4>
        </div>
      </div>
      <div className="dashboard-figures">
        <FigureCard
          label={t("dashboard.totalInvoices")}
          icon="description"
          colour="blue"
          onOpen={() => {
            setInvoiceFilter(null);
            navigateTo("invoices");
          }}
        >
          {counts.format(figures.totalInvoices)}
        </FigureCard>
        <FigureCard
          label={t("dashboard.totalClients")}
          icon="people"
          colour="green"
          onOpen={() => navigateTo("clients")}
        >
          {counts.format(figures.totalClients)}
        </FigureCard>
        <FigureCard
          label={t("dashboard.unpaidInvoices")}
          icon="schedule"
          colour="orange"
          onOpen={() => {
            setInvoiceFilter("sent");
            navigateTo("invoices");
          }}
        >
          {counts.format(figures.unpaidInvoices)}
        </FigureCard>
        <FigureCard
          label={t("dashboard.totalRevenue")}
          icon="attach_money"
          colour="purple"
          valueClassName="dashboard-revenue-value"
          valueStyle={revenueFit(revenue.map(({ text }) => text))}
        >
          {revenue.map(({ currency, text }) => (
            <div key={currency} className="dashboard-revenue">
              {text}
            </div>
          ))}
        </FigureCard>
      </div>
      <Card className="list-card">
        <h5 className="card-title">{t("dashboard.recentInvoices")}</h5>
        {recent.length === 0 ? (
          <p>{t("invoice.noInvoices")}</p>
        ) : (
          <table className="striped highlight list-table">
            <thead>
              <tr>
                <th>{labels.number}</th>
                <th>{labels.issued}</th>
                <th>{labels.total}</th>
                <th>{labels.status}</th>
              </tr>
            </thead>
            <tbody>
              {recent.map((invoice) => (
                <tr
                  key={invoice.id}
                  style={{ cursor: "pointer" }}
                  {...pressable(() => navigateTo("invoice-detail", invoice.id), "link")}
                >
                  <td data-label={labels.number}>{String(invoice.invoice_number ?? "")}</td>
                  <td data-label={labels.issued}>{displayDate(invoice.issue_date)}</td>
                  <td data-label={labels.total}>
                    {displayCurrency(invoice.total, locale, invoice.currency)}
                  </td>
                  <td data-label={labels.status}>
                    <StatusBadge status={String(invoice.status ?? "")} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Card>
    </div>
  );
}
