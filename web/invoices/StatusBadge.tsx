import { useTranslation } from "react-i18next";
import { getStatusBadgeClass } from "./format";

/** An invoice's status as the dashboard, the list and the detail page show it. */
export function StatusBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  return (
    <span className={`badge ${getStatusBadgeClass(status)}`}>{t(`invoice.status.${status}`)}</span>
  );
}
