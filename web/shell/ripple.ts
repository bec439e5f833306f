// The press ripple of every element with class "waves-effect", drawn with the
// kit's own ".waves-ripple" style. One listener on the document serves every
// element, also those drawn later.

const GROW_MS = 750;
const FADE_MS = 650;

function press(event: PointerEvent): void {
  if (event.button !== 0) return;
  const target = event.target instanceof Element ? event.target.closest(".waves-effect") : null;
  if (!(target instanceof HTMLElement) || target.matches(":disabled, .disabled")) return;

  const box = target.getBoundingClientRect();
  const x = event.clientX - box.left;
  const y = event.clientY - box.top;
  // Large enough to cover the element from the press point.
  const scale = (Math.max(box.width, box.height) / 20) * 2.5;

  const ripple = document.createElement("span");
  ripple.className = "waves-ripple";
  ripple.setAttribute("aria-hidden", "true");
  ripple.style.left = `${x}px`;
  ripple.style.top = `${y}px`;
  target.appendChild(ripple);
  // Next frame, so that the transition runs from scale(0).
  requestAnimationFrame(() => {
    ripple.style.opacity = "1";
    ripple.style.transform = `scale(${scale})`;
  });

  const startedAt = performance.now();
  const release = () => {
    document.removeEventListener("pointerup", release);
    document.removeEventListener("pointercancel", release);
    const wait = Math.max(0, GROW_MS - (performance.now() - startedAt) - 350);
    setTimeout(() => {
      ripple.style.opacity = "0";
      setTimeout(() => ripple.remove(), FADE_MS);
    }, wait);
  };
  document.addEventListener("pointerup", release);
  document.addEventListener("pointercancel", release);
}

// One listener per document is right: the pointer events it follows are the document's.
let installed = false;

/** Starts the ripple for the whole document; later calls do nothing. */
export function installRipple(): void {
  if (installed || typeof document === "undefined") return;
  installed = true;
  document.addEventListener("pointerdown", press);
}
