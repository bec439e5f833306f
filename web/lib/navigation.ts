// The page state machine: which page the main area shows and which record the
// editor and detail pages work on. It lives in the root component only; the
// page's address never changes.

import type { InvoiceWithItems } from "../storage/types";

export const PAGE_IDS = [
  "dashboard",
  "invoices",
  "clients",
  "settings",
  "client-edit",
  "invoice-edit",
  "invoice-detail",
  "help",
] as const;

export type PageId = (typeof PAGE_IDS)[number];

/** Goes to `page`; the selected record becomes `id`, or none when no id is given. */
export type NavigateTo = (page: PageId, id?: number) => void;

/** Changes the page only; the selected record id keeps its value. */
export type SetCurrentPage = (page: PageId) => void;

/** The invoice a page change read before showing its page: the record, or null when there is none. */
export interface ReadAhead {
  invoice: InvoiceWithItems | null;
}

/**
 * A row of a long list as the list measured it: the row's key (its record's
 * id), its index, and its top, bottom and height in CSS pixels from the page's
 * top. (`lane` is always 0: the lists are one column.)
 */
export interface MeasuredRow {
  key: number;
  index: number;
  start: number;
  end: number;
  size: number;
  lane: number;
}

/**
 * Where the invoice list was when the user left it for one invoice: the status
 * filter its rows were narrowed to, the window's vertical scroll offset, where
 * the first row began on the page, both in CSS pixels, and the rows the list
 * had measured, so that it lays the rows out as they were and the offset shows
 * the same rows.
 */
export interface ListPlace {
  filter: string | null;
  scrollY: number;
  top: number;
  rows: readonly MeasuredRow[];
}

/** Keeps the invoice list's place for the way back from an invoice's pages. */
export type KeepListPlace = (place: ListPlace) => void;

export interface PageState {
  /** As last set; a value that names no page shows the dashboard. */
  page: string;
  selectedId: number | null;
  /** The selected invoice as read just before the page was shown, when it was. */
  readAhead?: ReadAhead;
  /**
   * The invoice list's place, kept while the pages shown are the list and the
   * pages of one invoice; any other page drops it, so the list starts at the
   * top when it is reached from there.
   */
  listPlace?: ListPlace;
}

export const initialPageState: PageState = { page: "dashboard", selectedId: null };

/** A change of the page shown. */
export type PageAction =
  | { type: "navigate"; page: PageId; id?: number | null; readAhead?: ReadAhead }
  | { type: "set-page"; page: PageId };

/** Everything the page state machine takes: the page changes and the list's place. */
export type PageStateAction = PageAction | { type: "keep-list-place"; place: ListPlace };

/** The pages between leaving the invoice list for an invoice and coming back to it. */
const KEEP_LIST_PLACE: ReadonlySet<string> = new Set<PageId>([
  "invoices",
  "invoice-detail",
  "invoice-edit",
]);

/** `next` with the state's list place when `next` is a page that keeps it. */
function withListPlace(state: PageState, next: PageState): PageState {
  return state.listPlace && KEEP_LIST_PLACE.has(next.page)
    ? { ...next, listPlace: state.listPlace }
    : next;
}

export function pageReducer(state: PageState, action: PageStateAction): PageState {
  switch (action.type) {
    case "navigate": {
      const next = { page: action.page, selectedId: action.id ?? null };
      return withListPlace(
        state,
        action.readAhead ? { ...next, readAhead: action.readAhead } : next,
      );
    }
    case "set-page":
      // What was read belongs to the page change that read it.
      return withListPlace(state, { page: action.page, selectedId: state.selectedId });
    case "keep-list-place":
      return { ...state, listPlace: action.place };
  }
}

export function isPageId(value: string): value is PageId {
  return (PAGE_IDS as readonly string[]).includes(value);
}

/** The page the main area shows for a state's page value. */
export function shownPage(page: string): PageId {
  return isPageId(page) ? page : "dashboard";
}

/** The links of the navigation bar and the side navigation, in their order. */
export const NAV_LINKS = [
  { page: "dashboard", labelKey: "nav.dashboard", icon: "dashboard" },
  { page: "invoices", labelKey: "nav.invoices", icon: "description" },
  { page: "clients", labelKey: "nav.clients", icon: "people" },
  { page: "settings", labelKey: "nav.settings", icon: "settings" },
  { page: "help", labelKey: "nav.help", icon: "help" },
] as const satisfies readonly { page: PageId; labelKey: string; icon: string }[];

/** The brand of the navigation bar: the first 20 characters of the company name. */
export function brandText(companyName: string | null | undefined): string {
  if (!companyName) return "Quillora";
  // By code point, so that a character outside the BMP is never cut in half.
  return Array.from(companyName).slice(0, 20).join("");
}
