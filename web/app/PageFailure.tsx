import { useTranslation } from "react-i18next";
import { Button, Card } from "../shell/kit";

/** What the window shows of a page that failed to draw: the failure and the way back to the dashboard. */
export function PageFailure({ error, onBack }: { error: Error; onBack: () => void }) {
  const { t } = useTranslation();
  return (
    <Card className="page-failure">
      <h5>{t("common.pageFailed")}</h5>
      <p className="page-failure-message">{error.message}</p>
      <Button onClick={onBack}>
        <i className="material-icons left" aria-hidden="true">
          dashboard
        </i>
        {t("common.backToDashboard")}
      </Button>
    </Card>
  );
}
