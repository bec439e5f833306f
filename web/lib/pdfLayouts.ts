// The PDF layouts a company can choose; the texts are English in every language.
import type { Company, PdfLayout } from "../storage/types";

export interface PdfLayoutInfo {
  id: PdfLayout;
  name: string;
  description: string;
}

/** In the order the settings gallery lists them. */
export const pdfLayouts: Readonly<Record<PdfLayout, Readonly<PdfLayoutInfo>>> = Object.freeze({
  classic: Object.freeze({
    id: "classic",
    name: "Classic",
    description: "Traditional invoice layout with clear sections",
  }),
  modern: Object.freeze({
    id: "modern",
    name: "Modern",
    description: "Contemporary design with colored headers and accents",
  }),
  compact: Object.freeze({
    id: "compact",
    name: "Compact",
    description: "Space-efficient layout for smaller invoices",
  }),
});

/** The layout a stored value selects: one of the three, else "classic". */
export function resolvePdfLayout(value: string | null | undefined): PdfLayout {
  return value === "modern" || value === "compact" ? value : "classic";
}

/** The layout every caller renders a company's invoices in. */
export function companyPdfLayout(
  company: Pick<Company, "pdf_layout"> | { pdf_layout?: string | null },
): PdfLayout {
  return resolvePdfLayout(company.pdf_layout);
}
