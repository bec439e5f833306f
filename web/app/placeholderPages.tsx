// Stand-ins for the pages that arrive with their own features. Each takes the
// props the frame hands to the real page, so replacing one is a change of
// import in pages.tsx only.
import { useTranslation } from "react-i18next";
import { Card } from "../shell/kit";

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

export function CompanySettingsPage() {
  const { t } = useTranslation();
  return <EmptyPage title={t("company.title")} icon="settings" />;
}
