import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { getStatusBadgeClass } from "../lib/invoices/format";

/** An invoice's status as the dashboard, the list and the detail page show it. */
export function StatusBadge({ status, style }: { status: string; style?: CSSProperties }) {
  const { t } = useTranslation();
  return (
    <span className={`badge ${getStatusBadgeClass(status)}`} style={style}>
      {t(`invoice.status.${status}`)}
    </span>
  );
}
