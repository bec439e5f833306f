#pragma once

// The three PDF invoice layouts and the entry point that renders an invoice into PDF bytes.

#include "quillora/layouts/invoice_view.h"
#include "quillora/layouts/labels.h"
#include "quillora/pdf/pdf.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quillora::layouts {

// The layouts as documents of the PDF engine: A4 pages, content that does not fit continues on
// further pages with the same padding and nothing repeated.
pdf::Document ClassicInvoicePdf(const InvoiceView& view);
pdf::Document ModernInvoicePdf(const InvoiceView& view);
pdf::Document CompactInvoicePdf(const InvoiceView& view);

// The document of the view's layout.
pdf::Document invoiceDocument(const InvoiceView& view);

// The invoice as PDF bytes in `layout` ("modern", "compact", anything else classic), with the
// framed payment QR picture (PNG bytes) in the payment row when one is given. `language` as for
// invoiceViewFromRecords. Fails with a message when the label language has no table or the picture
// is not a readable PNG of at most pdf::kMaxPictureSide a side.
Result<std::vector<std::uint8_t>>
renderInvoicePdf(const InvoiceRecord& invoice, const CompanyRecord& company,
                 std::string_view layout, std::optional<std::vector<std::uint8_t>> qrPng,
                 std::string_view language, const pdf::Font& font,
                 std::string_view productHost = kDefaultProductHost);

// The same with the payment QR picture as a drawing (qr::paymentQrDrawing), null for none: no
// PNG is decoded and the picture is written as vectors.
Result<std::vector<std::uint8_t>>
renderInvoicePdf(const InvoiceRecord& invoice, const CompanyRecord& company,
                 std::string_view layout, std::shared_ptr<const pdf::Drawing> qr,
                 std::string_view language, const pdf::Font& font,
                 std::string_view productHost = kDefaultProductHost);

} // namespace quillora::layouts
