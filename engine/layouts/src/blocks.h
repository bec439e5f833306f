#pragma once

// Pieces the three layouts build the same way and only style differently.

#include "quillora/layouts/invoice_view.h"
#include "quillora/pdf/pdf.h"

#include <optional>
#include <string>
#include <vector>

namespace quillora::layouts::detail {

// A document with the layout's page style; every layout's pages are A4 portrait.
pdf::Document newDocument(pdf::Style page);

// "Label: number".
std::string numberLine(const InvoiceView& v);
// "Label: value".
std::string labelled(const std::string& label, const std::string& value);
// The delivery date, or the issue date when the invoice has none.
const std::string& deliveryOrIssueDate(const InvoiceView& v);

// The lines of a party block under its name, each only when set: address, postal code and city,
// "IČO: ", "DIČ: ", "IČ DPH: ".
std::vector<std::string> partyLines(const PartyView& p);

// The bank lines, each only when set: IBAN, SWIFT, account number, payment method.
std::vector<std::string> bankLines(const InvoiceView& v);

struct TableStyles {
    pdf::Style table;
    pdf::Style header;
    pdf::Style row;
    std::optional<pdf::Style> evenRow; // replaces `row` on the 2nd, 4th, ... item row
    double description = 50;           // column widths in percent
    double column = 12;
    double totalWithoutVat = 24;
};
// The items table: a header row and one row per item; the VAT column for payers only.
pdf::Node itemsTable(const InvoiceView& v, const TableStyles& s);

struct TotalsStyles {
    pdf::Style section;
    pdf::Style row;
    pdf::Style grandTotal; // the row style with the grand-total additions
};
// Subtotal, one VAT row per group (payers), grand total, then the advances paid and the amount
// due where the invoice has them.
pdf::Node totals(const InvoiceView& v, const TotalsStyles& s);

pdf::Node notVatPayerNotice(const InvoiceView& v, pdf::Style style);

// The notes box, or nothing when the invoice has no notes.
std::optional<pdf::Node> notesBox(const InvoiceView& v, pdf::Style section, pdf::Style title,
                                  pdf::Style content);

// The QR box holding the picture stretched over it, or nothing without a picture.
std::optional<pdf::Node> qrBox(const InvoiceView& v, pdf::Style box);

// The payment row: the bank lines (each in `line` style) in a `bank` box, then the QR box.
pdf::Node paymentRow(const InvoiceView& v, pdf::Style row, pdf::Style bank, pdf::Style line,
                     pdf::Style qr);

// The footer line naming the program that made the document.
pdf::Node footer(const InvoiceView& v, pdf::Style style);

} // namespace quillora::layouts::detail
