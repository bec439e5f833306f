// The documents of an invoice, as the rest of the page sees them: the detail
// page's export card (PDF, DOCX, Markdown, ISDOC, e-mail), the preview's
// address and the ISDOC import. web/app imports this file only; everything
// else here stays inside the folder.
export { buildInvoicePreviewUrl } from "./pdf";
export { ExportCard } from "./ExportCard";
export { IsdocImportButton } from "./IsdocImportButton";
