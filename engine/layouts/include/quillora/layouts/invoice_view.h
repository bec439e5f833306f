#pragma once

// What every PDF layout derives from the records before laying out: the label language and its
// labels, money in the issuing company's number format, dates as dd.MM.yyyy, the VAT groups of
// a payer, and the optional lines, each as the text to print ("" where a line is left out).

#include "quillora/common/records.h"
#include "quillora/common/result.h"
#include "quillora/layouts/labels.h"
#include "quillora/pdf/document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::layouts {

// One party block's values; "" where the record has nothing to print. `postalCity` is "postal
// code, blank, city", set only when both are.
struct PartyView {
    std::string name;
    std::string address;
    std::string postalCity;
    std::string ico;
    std::string dic;
    std::string icDph;
};

struct ItemRowView {
    std::string description;
    std::string quantity;  // the quantity as a plain number, a blank and the unit
    std::string unitPrice; // with the price's own decimals (rules::displayUnitPrice)
    std::string vatRate;   // "23%"
    std::string lineTotal; // the line's amount (rules::lineAmount)
};

struct VatRowView {
    std::string rate; // "23"
    std::string amount;
};

struct InvoiceView {
    PdfLayout layout = PdfLayout::Classic;
    std::string language; // "sk", "cz" or "en"
    PdfLabels labels;

    std::string invoiceNumber;
    std::string issueDate;
    std::string dueDate;
    std::string deliveryDate; // "" when the invoice has none

    PartyView company;
    PartyView client;

    bool vatPayer = true;
    std::vector<ItemRowView> items;
    std::string subtotal;            // the stored subtotal
    std::vector<VatRowView> vatRows; // payers only, highest rate first
    std::string total;               // the stored total
    // The advances deducted and the amount left to pay, printed under the total; both "" unless
    // the invoice's document settles it so (rules::printsSettlement).
    std::string paidInAdvance;
    std::string amountDue;

    std::string notes;
    std::string iban;
    std::string swift;
    std::string bankAccount;
    std::string paymentMethod; // the method's label in the label language

    pdf::PngBytes qr; // null without a QR picture
    // The QR picture as a drawing, placed as `qr` would be; taken before `qr` when both are set.
    std::shared_ptr<const pdf::Drawing> qrDrawing;
};

// Reads the invoice (with its items in their stored order and its client) and the issuing
// company. Missing or null fields leave their lines out; a value of an unexpected type is shown
// as its raw text where it has one (a number in a text field, Field::printed) and left out
// otherwise, so no record makes this fail. Amounts and rates are read by
// Field::numberOrNumericText, an amount that is no number shown as stored; the company is a VAT
// payer by isVatPayerUnlessClearedText; items that are no JSON objects are skipped. A line's
// amount is rules::lineAmount (the stored line total, else quantity × price). The VAT rows are the
// ones the invoice's document states while they hold (rules::statedVatRows), else computed from
// the items.
//
// The label language is `language` when it is not empty, else the company's
// `interface_language` when set, else its `locale`. Fails only when that language has no label
// table (anything but "sk", "cz" and "en").
Result<InvoiceView> invoiceViewFromRecords(const InvoiceRecord& invoice,
                                           const CompanyRecord& company, PdfLayout layout,
                                           std::optional<std::vector<std::uint8_t>> qrPng,
                                           std::string_view language,
                                           std::string_view productHost = kDefaultProductHost);

} // namespace quillora::layouts
