import type { MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { brandText, NAV_LINKS, type NavigateTo } from "../lib/navigation";
import { activateOnKey } from "../shell/kit";

export interface NavBarProps {
  currentPage: string;
  companyName: string | null | undefined;
  navigateTo: NavigateTo;
  onOpenSideNav: () => void;
}

function stay(event: MouseEvent<HTMLAnchorElement>) {
  event.preventDefault();
}

/** The fixed bar: menu trigger (narrow windows), company brand and the page links (wide windows). */
export function NavBar({ currentPage, companyName, navigateTo, onOpenSideNav }: NavBarProps) {
  const { t } = useTranslation();
  const brand = brandText(companyName);
  return (
    <div className="navbar-fixed">
      <nav>
        <div className="nav-wrapper" style={{ paddingLeft: 20, paddingRight: 20 }}>
          <a
            href="#"
            data-target="slide-out"
            className="sidenav-trigger"
            aria-label="Menu"
            aria-controls="slide-out"
            onClick={(event) => {
              event.preventDefault();
              onOpenSideNav();
            }}
          >
            <i className="material-icons">menu</i>
          </a>
          <a href="#" className="brand-logo" title={companyName || undefined} onClick={stay}>
            {brand}
          </a>
          <ul id="nav-mobile" className="right hide-on-med-and-down">
            {NAV_LINKS.map((link) => {
              const go = () => navigateTo(link.page);
              return (
                <li key={link.page} className={currentPage === link.page ? "active" : undefined}>
                  <a
                    role="link"
                    tabIndex={0}
                    aria-current={currentPage === link.page ? "page" : undefined}
                    onClick={go}
                    onKeyDown={activateOnKey(go)}
                  >
                    {t(link.labelKey)}
                  </a>
                </li>
              );
            })}
          </ul>
        </div>
      </nav>
    </div>
  );
}
