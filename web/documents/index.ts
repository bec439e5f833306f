export { downloadBlob } from "./download";
export {
  convertDocxToPdf,
  DEFAULT_TEMPLATE_PATH,
  DOCX_MIME_TYPE,
  downloadDocx,
  downloadDocxAndPdf,
  exportDocxAndPdf,
  exportDocxAndPdfWithNotice,
  exportDocxWithNotice,
  generateDocx,
  temporaryFileStem,
  type DocxPdfExportResult,
  type ExportProgress,
} from "./docx";
export {
  buildInvoicePreviewUrl,
  documentLanguageOf,
  exportInvoicePdf,
  exportInvoicePdfWithNotice,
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
