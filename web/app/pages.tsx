// Which component the main area shows for each page, and what it is given.
import type { ReactNode } from "react";
import { HelpPage } from "./HelpPage";
import type { NavigateTo, PageState, SetCurrentPage } from "../shell/navigation";
import { shownPage } from "../shell/navigation";
import { ClientEditPage } from "../clients/ClientEditPage";
import { ClientListPage } from "../clients/ClientListPage";
import { CompanySettingsPage } from "../settings/CompanySettingsPage";
import { Dashboard } from "../invoices/Dashboard";
import { InvoiceDetailPage } from "../invoices/InvoiceDetailPage";
import { InvoiceEditPage } from "../invoices/InvoiceEditPage";
import { InvoiceListPage } from "../invoices/InvoiceListPage";
import { buildInvoicePreviewUrl } from "../documents";
import { ExportCard, IsdocImportButton } from "../exchange";

export function renderPage(
  state: PageState,
  navigateTo: NavigateTo,
  setCurrentPage: SetCurrentPage,
): ReactNode {
  const id = state.selectedId;
  switch (shownPage(state.page)) {
    case "dashboard":
      return <Dashboard navigateTo={navigateTo} />;
    case "invoices":
      return (
        <InvoiceListPage
          navigateTo={navigateTo}
          buildPreviewUrl={buildInvoicePreviewUrl}
          importControl={<IsdocImportButton />}
        />
      );
    case "clients":
      return <ClientListPage navigateTo={navigateTo} />;
    case "settings":
      return <CompanySettingsPage />;
    case "client-edit":
      return <ClientEditPage id={id} setCurrentPage={setCurrentPage} />;
    case "invoice-edit":
      return <InvoiceEditPage id={id} setCurrentPage={setCurrentPage} />;
    case "invoice-detail":
      return (
        <InvoiceDetailPage
          id={id}
          navigateTo={navigateTo}
          buildPreviewUrl={buildInvoicePreviewUrl}
          exportCard={(invoice) => <ExportCard invoice={invoice} />}
        />
      );
    case "help":
      return <HelpPage />;
  }
}
