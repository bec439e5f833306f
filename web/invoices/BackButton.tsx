import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../shell/kit";

/** The row the invoice pages start with: the ghost back button, then `children` (a heading). */
export function BackButton({ onClick, children }: { onClick: () => void; children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className="row">
      <div className="col s12">
        <Button variant="ghost" onClick={onClick}>
          <i className="material-icons left" aria-hidden="true">
            arrow_back
          </i>
          {t("common.back")}
        </Button>
        {children}
      </div>
    </div>
  );
}
