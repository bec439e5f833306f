// Keyboard focus of an open dialog: the page behind its backdrop must not be
// reachable with Tab, or a keyboard user works on rows they cannot see.
// Dialogs may stack (a confirmation over another dialog); only the one opened
// last holds the focus, and closing it hands the focus back to what opened it.
import { useEffect, type RefObject } from "react";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  'input:not([disabled]):not([type="hidden"])',
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

/** The controls of `box` that Tab stops at, in document order. */
export function focusableIn(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !element.closest("[hidden], [inert]"),
  );
}

/**
 * The open traps, the one opened last at the end. One list per document is
 * right: keyboard focus is the document's, so every trap must see the others.
 */
const open: HTMLElement[] = [];

/**
 * While `active`, keeps the keyboard focus inside the element of `ref`
 * (which should carry tabIndex -1, so that it can hold the focus itself when
 * it has no control): on activation the first control (or the element) takes
 * the focus, Tab and Shift+Tab cycle through its controls, and focus that
 * lands outside it is brought back. When `active` turns false or the
 * component goes away, the focus returns to the element that had it before,
 * if that is still on the page.
 */
export function useFocusTrap(ref: RefObject<HTMLElement | null>, active: boolean): void {
  useEffect(() => {
    const box = ref.current;
    if (!active || !box) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    open.push(box);
    const isTop = () => open[open.length - 1] === box;
    const enter = () => (focusableIn(box)[0] ?? box).focus();
    enter();

    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Tab" || !isTop()) return;
      event.preventDefault();
      const controls = focusableIn(box);
      if (controls.length === 0) {
        box.focus();
        return;
      }
      const at = controls.indexOf(document.activeElement as HTMLElement);
      const step = event.shiftKey ? -1 : 1;
      const next = at < 0 ? (event.shiftKey ? controls.length - 1 : 0) : at + step;
      controls[(next + controls.length) % controls.length].focus();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (isTop() && event.target instanceof Node && !box.contains(event.target)) enter();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", onFocusIn);
      open.splice(open.indexOf(box), 1);
      if (opener?.isConnected) opener.focus();
    };
  }, [ref, active]);
}
