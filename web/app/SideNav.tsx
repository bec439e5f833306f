import { Fragment, useEffect, useRef, useState, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { lockPageScroll } from "../shell/kit/scrollLock";
import { activateOnKey } from "../shell/kit";
import { NAV_LINKS, type NavigateTo } from "../lib/navigation";

export interface SideNavProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  currentPage: string;
  navigateTo: NavigateTo;
}

const WIDTH = 300;
const OPEN_MS = 250;
const CLOSE_MS = 200;

/**
 * The side navigation of narrow windows: slides in from the left edge (and can
 * be dragged in from it by touch), dims the page and locks its scrolling while
 * open. A click on the dimmed page or Escape closes it.
 */
export function SideNav({ open, onOpenChange, currentPage, navigateTo }: SideNavProps) {
  const { t } = useTranslation();
  // Finger position while the panel is being dragged, else null.
  const [dragX, setDragX] = useState<number | null>(null);
  const dragStart = useRef<{ pointerX: number; panelX: number } | null>(null);

  useEffect(() => {
    if (!open) return;
    const release = lockPageScroll();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onOpenChange(false);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      release();
    };
  }, [open, onOpenChange]);

  const beginDrag = (event: PointerEvent<HTMLElement>) => {
    if (event.pointerType === "mouse") return;
    event.currentTarget.setPointerCapture(event.pointerId);
    dragStart.current = { pointerX: event.clientX, panelX: 0 };
    setDragX(0);
  };
  const moveDrag = (event: PointerEvent<HTMLElement>) => {
    const start = dragStart.current;
    if (!start) return;
    const x = start.panelX + (event.clientX - start.pointerX);
    setDragX(Math.min(WIDTH, Math.max(0, x)));
  };
  const endDrag = () => {
    if (!dragStart.current) return;
    const opened = (dragX ?? 0) > WIDTH / 2;
    dragStart.current = null;
    setDragX(null);
    onOpenChange(opened);
  };

  const dragging = dragX !== null;
  const shownFraction = dragging ? dragX / WIDTH : open ? 1 : 0;
  const panelStyle = dragging
    ? { transform: `translateX(${dragX - WIDTH}px)`, transition: "none" }
    : {
        transform: open ? "translateX(0)" : undefined,
        transition: `transform ${open ? OPEN_MS : CLOSE_MS}ms cubic-bezier(0.25, 0.8, 0.25, 1)`,
      };

  return (
    <>
      <ul
        id="slide-out"
        className={open ? "sidenav sidenav-open" : "sidenav"}
        style={panelStyle}
        inert={!open && !dragging}
      >
        {NAV_LINKS.map((link) => {
          const go = () => navigateTo(link.page);
          const active = currentPage === link.page;
          return (
            <Fragment key={link.page}>
              {link.page === "settings" && (
                <li>
                  <div className="divider" />
                </li>
              )}
              <li>
                <a
                  className={active ? "waves-effect active" : "waves-effect"}
                  role="link"
                  tabIndex={0}
                  aria-current={active ? "page" : undefined}
                  onClick={go}
                  onKeyDown={activateOnKey(go)}
                >
                  <i className="material-icons">{link.icon}</i>
                  {t(link.labelKey)}
                </a>
              </li>
            </Fragment>
          );
        })}
      </ul>
      <div
        className={open ? "sidenav-overlay sidenav-overlay-open" : "sidenav-overlay"}
        style={{
          opacity: shownFraction,
          pointerEvents: open || dragging ? "auto" : "none",
          transition: dragging ? "none" : `opacity ${open ? OPEN_MS : CLOSE_MS}ms ease`,
        }}
        onClick={() => onOpenChange(false)}
      />
      {!open && (
        <div
          className="drag-target sidenav-drag-target"
          onPointerDown={beginDrag}
          onPointerMove={moveDrag}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
        />
      )}
    </>
  );
}
