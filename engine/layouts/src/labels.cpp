/*
 * Maps layout ids to the enum and back, and builds the label table for a layout and a language.
 * parsePdfLayout and pdfLayoutId round-trip the three ids, and any other text parses as classic.
 * pdfLabels fills PdfLabels by aggregate initialisation, so each list must follow the struct's
 * member order. Only the cz `total` and the en `createdBy` depend on the layout.
 */
#include "quillora/layouts/labels.h"

namespace quillora::layouts {

// The match is exact and case-sensitive, so "Modern" parses as classic.
PdfLayout parsePdfLayout(std::string_view value) noexcept {
    if (value == "modern")
        return PdfLayout::Modern;
    if (value == "compact")
        return PdfLayout::Compact;
    return PdfLayout::Classic;
}

std::string_view pdfLayoutId(PdfLayout layout) noexcept {
    switch (layout) {
    case PdfLayout::Modern:
        return "modern";
    case PdfLayout::Compact:
        return "compact";
    case PdfLayout::Classic:
        break;
    }
    return "classic";
}

std::optional<PdfLabels> pdfLabels(PdfLayout layout, std::string_view language,
                                   std::string_view productHost) {
    const std::string host(productHost);
    PdfLabels l;
    if (language == "sk") {
        // Twenty values in member order; `createdBy`, the eighteenth, is the host name.
        l = {"FAKTÚRA",
             "Číslo faktúry",
             "Dátum vystavenia",
             "Dátum splatnosti",
             "Dátum zd. plnenia",
             "Dodávateľ",
             "Odberateľ",
             "Popis",
             "Množstvo",
             "Jednotková cena",
             "Spolu",
             "Medzisúčet",
             "DPH",
             "Poznámky",
             "Vystavovateľ nie je platcom DPH",
             "Číslo účtu",
             "Spôsob platby",
             host,
             "Uhradené zálohami",
             "K úhrade"};
    } else if (language == "cz") {
        // The lists are matched by position, so adding a PdfLabels member means adding a value to
        // each of the three lists in the same place.
        l = {"FAKTURA", "Číslo faktury", "Datum vystavení", "Datum splatnosti", "Datum zd. plnění",
             "Dodavatel", "Odběratel", "Popis", "Množství", "Jednotková cena",
             // The modern and compact tables say "Spolu" here.
             layout == PdfLayout::Classic ? "Celkem" : "Spolu", "Mezisoučet", "DPH", "Poznámky",
             "Vystavovatel není plátcem DPH", "Číslo účtu", "Způsob platby", host,
             "Zaplaceno zálohami", "K úhradě"};
    } else if (language == "en") {
        // The classic en footer is a fixed sentence; the other en layouts show the host like sk
        // and cz.
        l = {"INVOICE",
             "Invoice Number",
             "Issue Date",
             "Due Date",
             "Delivery Date",
             "From",
             "Bill To",
             "Description",
             "Quantity",
             "Unit Price",
             "Total",
             "Subtotal",
             "VAT",
             "Notes",
             "Not a VAT payer",
             "Account Number",
             "Payment Method",
             layout == PdfLayout::Classic ? "Invoice created by: Quillora" : host,
             "Paid in advance",
             "Amount due"};
    } else {
        // Any other language, the empty string included, yields nothing; invoiceViewFromRecords
        // turns that into its error.
        return std::nullopt;
    }
    return l;
}

} // namespace quillora::layouts
