import { measureElement, useWindowVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { ListPlace } from "../lib/navigation";

/** A row's height until it is drawn and measured: a row of the wide table, with its buttons. */
export const ROW_ESTIMATE = 66;
/**
 * Rows drawn beyond each edge of the view: the row a keyboard's Tab moves to
 * next is there, and a row scrolled into view was drawn before it came.
 */
export const ROWS_BEYOND_VIEW = 4;

/**
 * A row's height as laid out. A row without layout (a document that lays
 * nothing out, as the page tests' has none) keeps its estimate, or every row
 * would fit in the view and all would be drawn.
 */
function measureLaidOut(
  element: HTMLTableRowElement,
  entry: ResizeObserverEntry | undefined,
  rows: Virtualizer<Window, HTMLTableRowElement, number>,
): number {
  const size = measureElement(element, entry, rows);
  return size > 0 ? size : ROW_ESTIMATE;
}

/** An element's top from the page's top, in CSS pixels, wherever the window is scrolled. */
function pageTop(element: HTMLElement): number {
  let top = 0;
  for (let at: Element | null = element; at instanceof HTMLElement; at = at.offsetParent)
    top += at.offsetTop;
  return top;
}

/** Where the list stands, for the way back to it (`ListPlace` less its filter). */
export type WindowRowsPlace = Omit<ListPlace, "filter">;

/**
 * The rows of a long table in the window's scroll that are in view or near it,
 * by index among `count`; `keyOf(index)` names a row (its record's id) and must
 * change only with the rows. The table's body takes `bodyRef`, each drawn row
 * `rows.measureElement` as its ref and its index as `data-index`: rows are
 * measured as drawn, whatever their height (a table row, a card on a narrow
 * window). `place()` tells where the list stands; given back as `from`, when
 * the list is drawn again, it lays the rows out as they were and shows the
 * same ones at once.
 */
export function useWindowRows(count: number, keyOf: (index: number) => number, from?: ListPlace) {
  // Where the first row begins on the page: the rows' offsets count from there.
  const [top, setTop] = useState(() => from?.top ?? 0);
  const [restored] = useState(() =>
    from ? { initialOffset: from.scrollY, initialMeasurementsCache: [...from.rows] } : {},
  );
  const rows = useWindowVirtualizer<HTMLTableRowElement, number>({
    count,
    getItemKey: keyOf,
    estimateSize: () => ROW_ESTIMATE,
    measureElement: measureLaidOut,
    overscan: ROWS_BEYOND_VIEW,
    scrollMargin: top,
    initialRect: { width: window.innerWidth, height: window.innerHeight },
    ...restored,
  });

  const bodyRef = useRef<HTMLTableSectionElement>(null);
  // What is above the table changes height with the rows shown (a filter's
  // chip) and the window's width (a heading that wraps): the first row's place
  // is read again after either.
  const width = rows.scrollRect?.width;
  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!body) return;
    const at = pageTop(body);
    if (at !== top) setTop(at);
  }, [top, keyOf, width]);
  const place = useCallback(
    (): WindowRowsPlace => ({
      scrollY: window.scrollY,
      top: rows.options.scrollMargin,
      rows: rows.takeSnapshot(),
    }),
    [rows],
  );

  const drawn = rows.getVirtualItems();
  const first = drawn[0];
  const last = drawn.at(-1);
  return {
    rows,
    drawn,
    bodyRef,
    place,
    /** The height of the rows before the first drawn one, and after the last. */
    above: first ? first.start - top : 0,
    below: last ? Math.max(rows.getTotalSize() - (last.end - top), 0) : 0,
    firstIndex: first?.index ?? 0,
  };
}

/**
 * Empty rows standing for `height` pixels of rows not drawn, before the row of
 * index `next` (or after the last drawn row, without `next`). Before a row they
 * are as many as keep that row odd or even among the table's rows, as it is in
 * the whole list, so the stripes do not change as the list scrolls.
 */
export function RowsGap({
  height,
  next,
  columns,
}: {
  height: number;
  next?: number;
  columns: number;
}) {
  const count = next === undefined ? (height > 0 ? 1 : 0) : next === 0 ? 0 : 2 - (next % 2);
  return Array.from({ length: count }, (_, i) => (
    <tr key={i} className="list-gap" aria-hidden="true">
      <td colSpan={columns} style={{ height: i === 0 ? height : 0 }} />
    </tr>
  ));
}
