// Page changes. The pages of one invoice are shown once it is read, so that
// they draw their content at once instead of a loading frame first.
import type { PageAction, PageId, ReadAhead } from "../lib/navigation";

/** The pages that show the selected invoice. */
const READS_INVOICE: ReadonlySet<PageId> = new Set<PageId>(["invoice-detail", "invoice-edit"]);

/** The longest a page change waits for its invoice; after that the page shows its loading text. */
export const READ_AHEAD_MS = 200;

/**
 * What `read` answers within `boundMs`, or undefined when it takes longer or
 * fails (the page then reads the record itself and reports the failure).
 */
export function readAhead(
  read: () => Promise<ReadAhead["invoice"]>,
  boundMs: number,
): Promise<ReadAhead | undefined> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(undefined), boundMs);
    read().then(
      (invoice) => {
        clearTimeout(timer);
        resolve({ invoice });
      },
      () => {
        clearTimeout(timer);
        resolve(undefined);
      },
    );
  });
}

/**
 * The page changes of one page state: `navigate` and `setPage` dispatch to it.
 * Going to an invoice's detail page or editor first reads the invoice with
 * `readInvoice` (at most `boundMs`) and hands it to the page. Each change
 * takes a turn, so a change still reading gives way to any later one.
 */
export function createPageChanges(
  dispatch: (action: PageAction) => void,
  readInvoice: (id: number) => Promise<ReadAhead["invoice"]>,
  boundMs: number = READ_AHEAD_MS,
) {
  let turn = 0;
  return {
    navigate(page: PageId, id?: number): void {
      const mine = ++turn;
      if (id == null || !READS_INVOICE.has(page)) {
        dispatch({ type: "navigate", page, id });
        return;
      }
      void readAhead(() => readInvoice(id), boundMs).then((read) => {
        if (mine === turn) dispatch({ type: "navigate", page, id, readAhead: read });
      });
    },
    setPage(page: PageId): void {
      turn++;
      dispatch({ type: "set-page", page });
    },
  };
}
