import { useEffect, useId, useRef, type ReactNode } from "react";
import { useFocusTrap } from "./focusTrap";
import { lockPageScroll } from "./scrollLock";

export type ModalSize = "sm" | "md" | "lg" | "xl";

export interface ModalProps {
  isOpen: boolean;
  /** Asked for by a backdrop click or Escape; closing is the caller's decision. */
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  size?: ModalSize;
  footer?: ReactNode;
}

/**
 * A centred dialog over a dimmed backdrop. Draws nothing while closed; while
 * open, page scrolling is locked, Escape asks to close, and the keyboard focus
 * stays inside the dialog (`useFocusTrap`) and goes back to its opener after.
 */
export function Modal({ isOpen, onClose, title, children, size = "sm", footer }: ModalProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  useFocusTrap(dialog, isOpen);

  useEffect(() => {
    if (!isOpen) return;
    const release = lockPageScroll();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      release();
    };
  }, [isOpen, onClose]);

  if (!isOpen) return null;
  return (
    <>
      <div className="simple-modal-backdrop" onClick={onClose} />
      <div
        ref={dialog}
        className={`simple-modal simple-modal-${size}`}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <h4 id={titleId} className="simple-modal-title">
          {title}
        </h4>
        <div className="simple-modal-body">{children}</div>
        {footer && <div className="simple-modal-footer">{footer}</div>}
      </div>
    </>
  );
}
