// Stand-ins for the pages that arrive with their own features. Each takes the
// props the frame hands to the real page, so replacing one is a change of
// import in pages.tsx only.
import { useTranslation } from "react-i18next";
import { Card } from "../shell/kit";
import type { NavigateTo, SetCurrentPage } from "../shell/navigation";
import { useAppStore } from "../shell/store";

function PageHeading({ title }: { title: string }) {
  return (
    <div className="row">
      <div className="col s12">
        <h4>{title}</h4>
      </div>
    </div>
  );
}

function EmptyPage({ title, icon }: { title: string; icon: string }) {
  const { t } = useTranslation();
  return (
    <div>
      <PageHeading title={title} />
      <Card className="empty-page-card">
        <div className="empty-page">
          <i className="material-icons" aria-hidden="true">
            {icon}
          </i>
          <p>{t("common.noData")}</p>
        </div>
      </Card>
    </div>
  );
}

export function Dashboard({ navigateTo }: { navigateTo: NavigateTo }) {
  const { t } = useTranslation();
  const { invoices, clients, setInvoiceFilter } = useAppStore();
  const unpaid = invoices.filter((invoice) => invoice.status === "sent").length;
  const figures = [
    {
      label: t("dashboard.totalInvoices"),
      value: invoices.length,
      icon: "description",
      colour: "blue",
      open: () => {
        setInvoiceFilter(null);
        navigateTo("invoices");
      },
    },
    {
      label: t("dashboard.totalClients"),
      value: clients.length,
      icon: "people",
      colour: "green",
      open: () => navigateTo("clients"),
    },
    {
      label: t("dashboard.unpaidInvoices"),
      value: unpaid,
      icon: "schedule",
      colour: "orange",
      open: () => {
        setInvoiceFilter("sent");
        navigateTo("invoices");
      },
    },
  ];
  return (
    <div>
      <PageHeading title={t("nav.dashboard")} />
      <div className="dashboard-figures">
        {figures.map((figure) => (
          <Card
            key={figure.icon}
            className="hoverable dashboard-figure"
            onClick={figure.open}
            style={{ cursor: "pointer" }}
          >
            <div className="dashboard-figure-row">
              <div className="dashboard-figure-label">
                <div className={`p-3 ${figure.colour} lighten-4 rounded-lg dashboard-figure-icon`}>
                  <i className={`material-icons ${figure.colour}-text text-darken-2`}>
                    {figure.icon}
                  </i>
                </div>
                <p className="grey-text">{figure.label}</p>
              </div>
              <div className="dashboard-figure-value">{figure.value}</div>
            </div>
          </Card>
        ))}
      </div>
      <Card>
        <h5 className="card-title">{t("dashboard.recentInvoices")}</h5>
        {invoices.length === 0 ? (
          <p>{t("invoice.noInvoices")}</p>
        ) : (
          <ul className="collection">
            {invoices.slice(0, 5).map((invoice) => (
              <li key={invoice.id} className="collection-item">
                <a
                  role="link"
                  tabIndex={0}
                  onClick={() => navigateTo("invoice-detail", invoice.id)}
                >
                  {invoice.invoice_number}
                </a>
              </li>
            ))}
          </ul>
        )}
      </Card>
    </div>
  );
}

export function InvoiceListPage(_props: { navigateTo: NavigateTo }) {
  const { t } = useTranslation();
  return <EmptyPage title={t("invoice.title")} icon="description" />;
}

export function CompanySettingsPage() {
  const { t } = useTranslation();
  return <EmptyPage title={t("company.title")} icon="settings" />;
}

export function InvoiceEditPage({ id }: { id: number | null; setCurrentPage: SetCurrentPage }) {
  const { t } = useTranslation();
  return (
    <EmptyPage
      title={t(id == null ? "invoice.addInvoice" : "invoice.editInvoice")}
      icon="edit_note"
    />
  );
}

export function InvoiceDetailPage(_props: { id: number | null; navigateTo: NavigateTo }) {
  const { t } = useTranslation();
  return <EmptyPage title={t("invoice.viewInvoice")} icon="receipt_long" />;
}
