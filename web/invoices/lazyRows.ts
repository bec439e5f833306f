import { useCallback, useEffect, useRef, useState } from "react";

/** Rows drawn at once: more than a tall window shows. */
export const FIRST_ROWS = 50;
/** Rows added each time the end of the drawn ones comes near the view. */
export const MORE_ROWS = 200;
/** How far below the view the end of the drawn rows may be before more are added. */
const AHEAD = "1000px 0px";

/**
 * How many of `total` rows a long table draws now, and the element to put
 * after its last drawn row. The table starts with `FIRST_ROWS`; whenever that
 * element comes within `AHEAD` of the view, `MORE_ROWS` are added, so every
 * row is reached by scrolling while a large list paints at once. Without
 * IntersectionObserver every row is drawn. `reveal(rows)` draws at least the
 * first `rows` at once, for a row the user must see before scrolling to it.
 */
export function useLazyRowCount(total: number) {
  const [drawn, setDrawn] = useState(FIRST_ROWS);
  const endRef = useRef<HTMLDivElement>(null);
  const observable = typeof IntersectionObserver !== "undefined";

  useEffect(() => {
    const end = endRef.current;
    if (!observable || !end || drawn >= total) return;
    // A new observer after each growth reports at once whether the end is
    // still near the view, so a tall window fills itself.
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          observer.disconnect();
          setDrawn((count) => count + MORE_ROWS);
        }
      },
      { rootMargin: AHEAD },
    );
    observer.observe(end);
    return () => observer.disconnect();
  }, [observable, drawn, total]);

  const reveal = useCallback((rows: number) => setDrawn((count) => Math.max(count, rows)), []);

  return { count: observable ? Math.min(drawn, total) : total, endRef, reveal };
}
