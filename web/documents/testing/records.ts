// The small company of the PDF, DOCX and payment QR tests: the page's one
// company builder with its defaults, a Slovak VAT payer with IBAN and SWIFT.
export { companyRecord } from "../../storage/testing/records";
