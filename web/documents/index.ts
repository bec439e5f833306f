export { downloadBlob } from "./download";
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
