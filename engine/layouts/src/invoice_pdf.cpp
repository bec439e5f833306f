/*
 * Chooses the layout's builder for an InvoiceView and turns records into PDF bytes. Both
 * renderInvoicePdf overloads build the view first and return its error unchanged when the label
 * language has no table. Otherwise they render the chosen layout with the given font. They differ
 * only in how the QR picture reaches the view.
 */
#include "quillora/layouts/invoice_pdf.h"

namespace quillora::layouts {

pdf::Document invoiceDocument(const InvoiceView& view) {
    // Classic and any value outside the listed cases both end at the classic builder below.
    switch (view.layout) {
    case PdfLayout::Modern:
        return ModernInvoicePdf(view);
    case PdfLayout::Compact:
        return CompactInvoicePdf(view);
    case PdfLayout::Classic:
        break;
    }
    return ClassicInvoicePdf(view);
}

Result<std::vector<std::uint8_t>>
renderInvoicePdf(const InvoiceRecord& invoice, const CompanyRecord& company,
                 std::string_view layout, std::optional<std::vector<std::uint8_t>> qrPng,
                 std::string_view language, const pdf::Font& font, std::string_view productHost) {
    auto view = invoiceViewFromRecords(invoice, company, parsePdfLayout(layout), std::move(qrPng),
                                       language, productHost);
    if (!view)
        return view.error();
    return pdf::renderPdf(invoiceDocument(view.value()), font);
}

Result<std::vector<std::uint8_t>>
renderInvoicePdf(const InvoiceRecord& invoice, const CompanyRecord& company,
                 std::string_view layout, std::shared_ptr<const pdf::Drawing> qr,
                 std::string_view language, const pdf::Font& font, std::string_view productHost) {
    // No PNG is passed, so `qr` stays null and only the drawing set below is shown.
    auto view = invoiceViewFromRecords(invoice, company, parsePdfLayout(layout), std::nullopt,
                                       language, productHost);
    if (!view)
        return view.error();
    // The drawing is set after building because invoiceViewFromRecords accepts only PNG bytes.
    view.value().qrDrawing = std::move(qr);
    return pdf::renderPdf(invoiceDocument(view.value()), font);
}

} // namespace quillora::layouts
