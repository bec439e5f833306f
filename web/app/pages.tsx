// Which component the main area shows for each page, and what it is given.
import type { ReactNode } from "react";
import { HelpPage } from "./HelpPage";
import type {
  KeepListPlace,
  ListPlace,
  NavigateTo,
  PageId,
  PageState,
  ReadAhead,
  SetCurrentPage,
} from "../lib/navigation";
import { shownPage } from "../lib/navigation";
import { ClientEditPage, ClientListPage } from "../clients";
import { buildInvoicePreviewUrl, ExportCard, IsdocImportButton } from "../documents";
import { Dashboard, InvoiceDetailPage, InvoiceEditPage, InvoiceListPage } from "../invoices";
import { CompanySettingsPage } from "../settings";

/** What every page's entry is handed. */
interface PageContext {
  /** The record the editor and detail pages work on. */
  id: number | null;
  /** That record, when the page change read it before showing the page. */
  readAhead?: ReadAhead;
  /** Where the invoice list was left for an invoice, while the way back keeps it. */
  listPlace?: ListPlace;
  keepListPlace: KeepListPlace;
  navigateTo: NavigateTo;
  setCurrentPage: SetCurrentPage;
}

/** One entry per page id: a page added to PAGE_IDS without one does not compile. */
const PAGES: Readonly<Record<PageId, (context: PageContext) => ReactNode>> = {
  dashboard: ({ navigateTo }) => <Dashboard navigateTo={navigateTo} />,
  invoices: ({ navigateTo, listPlace, keepListPlace }) => (
    <InvoiceListPage
      navigateTo={navigateTo}
      buildPreviewUrl={buildInvoicePreviewUrl}
      importControl={<IsdocImportButton />}
      place={listPlace}
      keepPlace={keepListPlace}
    />
  ),
  clients: ({ navigateTo }) => <ClientListPage navigateTo={navigateTo} />,
  settings: () => <CompanySettingsPage />,
  "client-edit": ({ id, setCurrentPage }) => (
    <ClientEditPage id={id} setCurrentPage={setCurrentPage} />
  ),
  "invoice-edit": ({ id, readAhead, setCurrentPage }) => (
    <InvoiceEditPage id={id} readAhead={readAhead} setCurrentPage={setCurrentPage} />
  ),
  "invoice-detail": ({ id, readAhead, navigateTo }) => (
    <InvoiceDetailPage
      id={id}
      readAhead={readAhead}
      navigateTo={navigateTo}
      buildPreviewUrl={buildInvoicePreviewUrl}
      exportCard={(invoice) => <ExportCard invoice={invoice} />}
    />
  ),
  help: () => <HelpPage />,
};

export function pageFor(
  state: PageState,
  navigateTo: NavigateTo,
  setCurrentPage: SetCurrentPage,
  keepListPlace: KeepListPlace,
): ReactNode {
  return PAGES[shownPage(state.page)]({
    id: state.selectedId,
    readAhead: state.readAhead,
    listPlace: state.listPlace,
    keepListPlace,
    navigateTo,
    setCurrentPage,
  });
}
