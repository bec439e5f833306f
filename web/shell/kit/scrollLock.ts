// Page scrolling is locked while a dialog or the side navigation is open.
// Holders are counted so that one closing does not unlock the page under
// another that is still open.

// One count per document is right: the body's overflow it guards is the document's.
let holders = 0;

/** Locks page scrolling; call the returned function once to release it. */
export function lockPageScroll(): () => void {
  holders += 1;
  document.body.style.overflow = "hidden";
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holders -= 1;
    if (holders === 0) document.body.style.overflow = "";
  };
}
