// Finds what a reader sees broken on the page as it is drawn now: a page that
// scrolls sideways, a text cut off by its own box or by a box around it, and
// two texts drawn over each other. It runs inside the page (one synchronous
// script through WebDriver) and answers one line per fault, each naming the
// text concerned, so that a failing walk says what to mend.
import type { Session } from "./session";

// The checker's body. It is a plain script, handed the root to search (a CSS
// selector, else the whole document) as arguments[0], and the parts whose
// faults are to be marked as theirs (a CSS selector, or null) as arguments[1].
const CHECK = String.raw`
  const scope = (arguments[0] && document.querySelector(arguments[0])) || document.body;
  const marked = arguments[1];
  const faults = [];
  const fault = (message, ...elements) => faults.push({ message,
    marked: !!marked && elements.some((el) => el && el.closest(marked)) });
  const slack = 1.5; // rounding of fractional boxes
  const quote = (text) => JSON.stringify(text.trim().replace(/\s+/g, " ").slice(0, 60));
  const viewWidth = window.innerWidth;

  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth + 1) {
    // Named by the outermost boxes that reach past the right edge.
    const past = (el) => el.getBoundingClientRect().right > root.clientWidth + 1;
    const culprits = Array.from(document.body.querySelectorAll("*"))
      .filter((el) => past(el) && !past(el.parentElement) && el.getClientRects().length > 0)
      .slice(0, 3)
      .map((el) => el.tagName.toLowerCase() + (el.className && typeof el.className === "string"
        ? "." + el.className.trim().split(/\s+/).join(".") : "") + " " + quote(el.textContent || ""));
    fault("the page scrolls sideways: " + root.scrollWidth + " px of content in " +
      root.clientWidth + " px" + (culprits.length ? " (past the edge: " + culprits.join(", ") + ")" : ""));
  }

  const shown = (el) =>
    el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) &&
    el.getClientRects().length > 0;
  const style = (el) => getComputedStyle(el);
  /** The box of an element's padding edge: what its overflow clips to. */
  const clipBox = (el) => {
    const r = el.getBoundingClientRect();
    const cs = style(el);
    const left = r.left + parseFloat(cs.borderLeftWidth);
    const top = r.top + parseFloat(cs.borderTopWidth);
    return { left, top, right: left + el.clientWidth, bottom: top + el.clientHeight };
  };
  const clips = (value) => value === "hidden" || value === "clip";
  /** Parts of the screen a text may never leave: the padding boxes of ancestors that hide overflow. */
  const clipsAround = (el) => {
    const found = [];
    for (let a = el; a && a !== document.documentElement; a = a.parentElement) {
      const cs = style(a);
      if (clips(cs.overflowX) || clips(cs.overflowY))
        found.push({ el: a, x: clips(cs.overflowX), y: clips(cs.overflowY), box: clipBox(a) });
      if (cs.position === "fixed") break;
    }
    return found;
  };
  /** Visually hidden on purpose (the one-pixel clip of a screen-reader text). */
  const tiny = (box) => box.right - box.left <= 2 || box.bottom - box.top <= 2;

  // Every drawn text: the line boxes of text nodes, and the value shown in a field.
  const texts = [];
  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.data.trim()) continue;
    const el = node.parentElement;
    if (!el || el.closest("option, script, style, template, textarea, select")) continue;
    if (!shown(el)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0.5 && r.height > 0.5);
    if (rects.length === 0) continue;
    texts.push({ el, text: node.data, rects });
  }
  const canvas = document.createElement("canvas").getContext("2d");
  for (const field of scope.querySelectorAll("input, select")) {
    if (!shown(field)) continue;
    const type = field.type;
    if (field.tagName === "INPUT" && !["text", "email", "number", "date", "search", "tel", "url", ""].includes(type)) continue;
    // A placeholder is a hint and may be cut; what the field holds may not.
    const text = field.tagName === "SELECT"
      ? (field.selectedOptions[0]?.textContent ?? "")
      : field.value;
    if (!text.trim()) continue;
    const cs = style(field);
    canvas.font = cs.font;
    // A date field shows its value in its own format: measured as ten digits' room.
    const width = canvas.measureText(type === "date" ? "00/00/0000" : text).width;
    const r = field.getBoundingClientRect();
    const left = r.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft);
    const right = r.right - parseFloat(cs.borderRightWidth) - parseFloat(cs.paddingRight);
    const top = r.top + parseFloat(cs.borderTopWidth) + parseFloat(cs.paddingTop);
    const bottom = r.bottom - parseFloat(cs.borderBottomWidth) - parseFloat(cs.paddingBottom);
    // A select draws its arrow in its padding: only the text is measured. A
    // text longer than the field's whole row (a very long name on a phone)
    // cannot be helped by the layout and is let be.
    const row = field.parentElement.closest(".row, form, .card-content, main") || document.body;
    const rowStyle = style(row);
    const room = row.clientWidth - parseFloat(rowStyle.paddingLeft) - parseFloat(rowStyle.paddingRight);
    if (width > right - left + slack && width <= room)
      fault("a field is too narrow for " + quote(text) + ": " + Math.round(width) +
        " px of text in " + Math.round(right - left) + " px", field);
    const line = parseFloat(cs.fontSize) * 1.2;
    const middle = (top + bottom) / 2;
    const drawn = Math.min(width, right - left);
    const start = cs.textAlign === "right" || cs.textAlign === "end" ? right - drawn : left;
    if (drawn > 0)
      texts.push({ el: field, text, rects: [{ left: start, right: start + drawn,
        top: middle - line / 2, bottom: middle + line / 2 }] });
  }

  // Cut by its own box.
  const reported = new Set();
  for (const { el, text } of texts) {
    if (el.tagName === "INPUT" || el.tagName === "SELECT" || reported.has(el)) continue;
    const cs = style(el);
    const wide = clips(cs.overflowX) && el.scrollWidth > el.clientWidth + 1;
    const tall = clips(cs.overflowY) && el.scrollHeight > el.clientHeight + 1;
    if ((wide || tall) && !tiny(clipBox(el))) {
      reported.add(el);
      fault("cut by its box (" + (wide ? "width" : "height") + "): " + quote(el.textContent), el);
    }
  }
  // A text field that hides the lines it has no room for.
  for (const area of scope.querySelectorAll("textarea")) {
    if (!shown(area) || !area.value.trim()) continue;
    const cs = style(area);
    if ((clips(cs.overflowY) && area.scrollHeight > area.clientHeight + 1) ||
        (clips(cs.overflowX) && area.scrollWidth > area.clientWidth + 1))
      fault("a field hides part of " + quote(area.value), area);
  }
  // Cut by a box around it.
  for (const t of texts) {
    if (reported.has(t.el)) continue;
    for (const clip of clipsAround(t.el)) {
      if (tiny(clip.box)) { reported.add(t.el); break; }
      const out = t.rects.some((r) =>
        (clip.x && (r.left < clip.box.left - slack || r.right > clip.box.right + slack)) ||
        (clip.y && (r.top < clip.box.top - slack || r.bottom > clip.box.bottom + slack)));
      if (out) {
        reported.add(t.el);
        fault("cut by a box around it: " + quote(t.text), t.el);
        break;
      }
    }
  }

  // Drawn over each other: only texts on the screen's width count, so a drawer
  // pushed off to the side is left alone.
  const boxes = [];
  texts.forEach((t, i) => {
    for (const r of t.rects)
      if (r.right > 0 && r.left < viewWidth) boxes.push({ i, r });
  });
  const overlaps = new Set();
  for (let a = 0; a < boxes.length; a++) {
    for (let b = a + 1; b < boxes.length; b++) {
      const p = boxes[a], q = boxes[b];
      if (p.i === q.i) continue;
      const w = Math.min(p.r.right, q.r.right) - Math.max(p.r.left, q.r.left);
      const h = Math.min(p.r.bottom, q.r.bottom) - Math.max(p.r.top, q.r.top);
      if (w <= 2 || h <= 2) continue;
      const key = Math.min(p.i, q.i) + ":" + Math.max(p.i, q.i);
      if (overlaps.has(key)) continue;
      overlaps.add(key);
      fault("texts overlap: " + quote(texts[p.i].text) + " and " + quote(texts[q.i].text),
        texts[p.i].el, texts[q.i].el);
    }
  }
  return faults;
`;

export interface LayoutFault {
  message: string;
  /** Whether an element of the fault lies in the parts named by `marked`. */
  marked: boolean;
}

/**
 * The faults of the page as drawn now, one each; `scope` (a CSS selector)
 * limits the texts looked at to an open dialog (the sideways scroll is the
 * whole page's either way), and a fault touching an element inside `marked`
 * (a CSS selector) says so.
 */
export function layoutFaults(s: Session, scope?: string, marked?: string): Promise<LayoutFault[]> {
  return s.driver.executeScript(CHECK, scope ?? null, marked ?? null) as Promise<LayoutFault[]>;
}

/** Sets the window's width and waits until the page has that many CSS pixels. */
export async function setWidth(s: Session, width: number, height = 800): Promise<void> {
  await s.driver.manage().window().setRect({ width, height });
  await s.driver.wait(
    async () => (await s.driver.executeScript("return window.innerWidth")) === width,
    10_000,
    `the page never became ${width} px wide`,
  );
  // Two frames, so that what the new width changes is laid out and drawn.
  await s.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
}
