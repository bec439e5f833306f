// The invoice pages, as web/app sees them; web/app imports this file only.
export { Dashboard } from "./Dashboard";
export { InvoiceDetailPage } from "./InvoiceDetailPage";
export { InvoiceEditPage } from "./InvoiceEditPage";
export { InvoiceListPage } from "./InvoiceListPage";
