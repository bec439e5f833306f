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

export interface PageState {
  /** As last set; a value that names no page shows the dashboard. */
  page: string;
  selectedId: number | null;
  /** The selected invoice as read just before the page was shown, when it was. */
  readAhead?: ReadAhead;
}

export const initialPageState: PageState = { page: "dashboard", selectedId: null };

export type PageAction =
  | { type: "navigate"; page: PageId; id?: number | null; readAhead?: ReadAhead }
  | { type: "set-page"; page: PageId };

export function pageReducer(state: PageState, action: PageAction): PageState {
  switch (action.type) {
    case "navigate": {
      const next = { page: action.page, selectedId: action.id ?? null };
      return action.readAhead ? { ...next, readAhead: action.readAhead } : next;
    }
    case "set-page":
      // What was read belongs to the page change that read it.
      return { page: action.page, selectedId: state.selectedId };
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
