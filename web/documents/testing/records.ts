// The small company of the PDF, DOCX and payment QR tests, shaped as the page holds it.
import type { Company } from "../../storage/types";

/** A Slovak VAT payer with IBAN and SWIFT; `over` replaces fields. */
export const companyRecord = (over: Partial<Record<keyof Company, unknown>> = {}): Company =>
  ({
    id: 1,
    name: "Firma s.r.o.",
    iban: "SK3112000000198742637541",
    swift: "TATRSKBX",
    locale: "sk",
    interface_language: null,
    is_vat_payer: true,
    pdf_layout: "classic",
    qr_code_type: "pay-by-square",
    ...over,
  }) as Company;
