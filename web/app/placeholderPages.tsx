// Stand-ins for the pages that arrive with their own features. Each takes the
// props the frame hands to the real page, so replacing one is a change of
// import in pages.tsx only.
import { useTranslation } from "react-i18next";
import { Card } from "../shell/kit";
import type { NavigateTo } from "../shell/navigation";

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

export function InvoiceListPage(_props: { navigateTo: NavigateTo }) {
  const { t } = useTranslation();
  return <EmptyPage title={t("invoice.title")} icon="description" />;
}

export function InvoiceDetailPage(_props: { id: number | null; navigateTo: NavigateTo }) {
  const { t } = useTranslation();
  return <EmptyPage title={t("invoice.viewInvoice")} icon="receipt_long" />;
}
