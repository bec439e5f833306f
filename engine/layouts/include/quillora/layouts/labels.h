#pragma once

// The PDF invoice layouts and their label tables. The labels are constants of each layout, kept
// apart from the page's translation table; the three layouts share most texts but not all.

#include <optional>
#include <string>
#include <string_view>

namespace quillora::layouts {

enum class PdfLayout { Classic, Modern, Compact };

// "classic", "modern", "compact"; any other value (empty included) is the classic layout.
PdfLayout parsePdfLayout(std::string_view value) noexcept;
std::string_view pdfLayoutId(PdfLayout layout) noexcept;

// The host name the sk and cz footers (and the en footer of the modern and compact layouts)
// show, without a scheme.
inline constexpr std::string_view kDefaultProductHost = "quillora.app";

struct PdfLabels {
    std::string invoice;
    std::string invoiceNumber;
    std::string issueDate;
    std::string dueDate;
    std::string deliveryDate;
    std::string from;
    std::string to;
    std::string description;
    std::string quantity;
    std::string unitPrice;
    std::string total;
    std::string subtotal;
    std::string vat;
    std::string notes;
    std::string notVatPayer;
    std::string bankAccount;
    std::string paymentMethod;
    std::string createdBy;
    // The settlement under the total of an invoice whose advances are deducted.
    std::string paidInAdvance;
    std::string amountDue;
};

// The labels of a layout in the label language "sk", "cz" or "en"; nothing for any other
// language (there is no table to fall back to). `productHost` is what `createdBy` shows where
// the table names the product's web address.
std::optional<PdfLabels> pdfLabels(PdfLayout layout, std::string_view language,
                                   std::string_view productHost = kDefaultProductHost);

} // namespace quillora::layouts
