export {
  downloadIsdoc,
  downloadMarkdown,
  generateIsdocBlob,
  generateIsdocXml,
  generateMarkdown,
  ISDOC_TYPE,
  MARKDOWN_TYPE,
} from "./documents";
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
  MAX_IMPORT_BYTES,
  type ImportStorage,
  type IsdocInvoice,
} from "./isdocImport";
export { EXPORT_ACTIONS, runExport, type ExportAction, type ExportId } from "./exportActions";
export { ExportCard } from "./ExportCard";
export { IsdocImportButton } from "./IsdocImportButton";
