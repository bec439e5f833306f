// Elements that act on a click without being a button or a link of their own
// (a card, a table row, a name in a list) are controls of the keyboard too.
import type { KeyboardEvent } from "react";

/**
 * Enter and Space on the element run `action`, as they press a button or
 * follow a link. Keys meant for a control inside it (a delete link in a row)
 * are that control's.
 */
export function activateOnKey(action: () => void) {
  return (event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      action();
    }
  };
}

/**
 * The props of an element that runs `action` when clicked: its role, a stop
 * of Tab, the click and Enter and Space. A "link" opens another page, a
 * "button" does something on this one.
 */
export function pressable(action: () => void, role: "button" | "link" = "button") {
  return { role, tabIndex: 0, onClick: action, onKeyDown: activateOnKey(action) };
}
