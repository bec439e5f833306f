// The documents of an invoice, as the rest of the page sees them: the PDF
// preview and downloads, the DOCX from a template, the payment QR code, the
// Markdown and ISDOC files, the detail page's export card, the e-mail
// hand-off and the ISDOC import. web/app imports this file only.
export { downloadBlob } from "./download";
export {
  convertDocxToPdf,
  DEFAULT_TEMPLATE_PATH,
  DOCX_MIME_TYPE,
  downloadDocx,
  downloadDocxAndPdf,
  exportDocxAndPdf,
  generateDocx,
  temporaryFileStem,
  type DocxPdfExportResult,
  showTemplateWarning,
  type ExportOutcome,
} from "./docx";
export {
  buildInvoicePreviewUrl,
  documentLanguageOf,
  exportInvoicePdf,
  renderInvoicePdf,
} from "./pdf";
export { QR_FAILURE_TAILS, type QrFailureReport, type QrFailureTail } from "./paymentQr";
export {
  companyPdfLayout,
  pdfLayouts,
  resolvePdfLayout,
  type PdfLayoutInfo,
} from "../lib/pdfLayouts";
export {
  downloadIsdoc,
  downloadMarkdown,
  generateIsdocBlob,
  generateIsdocXml,
  generateMarkdown,
  ISDOC_TYPE,
  MARKDOWN_TYPE,
} from "./textExports";
export {
  buildMailtoUrl,
  generateInvoicePdfBlob,
  hasClientEmail,
  prepareInvoiceEmail,
  type EmailAttachment,
  type EmailAttachmentBuilders,
  type EmailExportOptions,
} from "./email";
export {
  findMatchingClient,
  importIsdocFile,
  importIsdocFromPdf,
  importIsdocFromXml,
  importIsdocText,
  isPdfFile,
  type ImportStorage,
  type IsdocInvoice,
} from "./isdocImport";
export { EXPORT_ACTIONS, runExport, type ExportAction, type ExportId } from "./exportActions";
export { ExportCard } from "./ExportCard";
export { IsdocImportButton } from "./IsdocImportButton";
