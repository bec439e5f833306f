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
export {
  generateEpcQr,
  generatePaymentQr,
  generatePayBySquareQr,
  generateQrPlatba,
  getQrCodeTypeName,
  qrCodeTypeOf,
  QR_FAILURE_TAILS,
  type PaymentQrKind,
  type QrFailureTail,
} from "./paymentQr";
export { companyPdfLayout, pdfLayouts, resolvePdfLayout, type PdfLayoutInfo } from "./pdfLayouts";
