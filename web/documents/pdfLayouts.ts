// The layout catalogue lives in the shell, where the settings gallery reads it too.
export {
  companyPdfLayout,
  pdfLayouts,
  resolvePdfLayout,
  type PdfLayoutInfo,
} from "../shell/pdfLayouts";
