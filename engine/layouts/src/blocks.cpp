/*
 * Builds the pieces all three layouts share from an InvoiceView: helpers that join a label to a
 * value, the line lists of the party and bank blocks, and the pdf::Node subtrees for the items
 * table, totals, non-payer notice, notes, QR and payment row, and footer. Each builder takes its
 * styles from the caller, so a layout changes only the Style values it passes, never the
 * structure. The builders for notes and QR return std::optional, and the caller adds them only
 * when they hold a node. No builder keeps state; each reads only the view and the styles it is
 * given.
 */
#include "blocks.h"

namespace quillora::layouts::detail {

using pdf::Node;
using pdf::Style;
using pdf::TextAlign;

// The page size is fixed here, so no layout sets it, and every layout's document carries the same
// creator.
pdf::Document newDocument(Style page) {
    pdf::Document doc;
    doc.pageSize = pdf::kA4;
    doc.page = std::move(page);
    doc.creator = "Quillora";
    return doc;
}

std::string labelled(const std::string& label, const std::string& value) {
    return label + ": " + value;
}

std::string numberLine(const InvoiceView& v) {
    return labelled(v.labels.invoiceNumber, v.invoiceNumber);
}

// The result refers into `v`, so it must not outlive the view; the compact header uses it so its
// delivery line is never blank.
const std::string& deliveryOrIssueDate(const InvoiceView& v) {
    return v.deliveryDate.empty() ? v.issueDate : v.deliveryDate;
}

// The name is left out because each layout prints it in its own style. The tax-number prefixes are
// fixed texts and not labels, so they print the same in every label language.
std::vector<std::string> partyLines(const PartyView& p) {
    std::vector<std::string> lines;
    if (!p.address.empty())
        lines.push_back(p.address);
    if (!p.postalCity.empty())
        lines.push_back(p.postalCity);
    if (!p.ico.empty())
        lines.push_back("IČO: " + p.ico);
    if (!p.dic.empty())
        lines.push_back("DIČ: " + p.dic);
    if (!p.icDph.empty())
        lines.push_back("IČ DPH: " + p.icDph);
    return lines;
}

// An empty result leaves the bank box with no lines; only the account number and payment method
// take their prefix from the label table.
std::vector<std::string> bankLines(const InvoiceView& v) {
    std::vector<std::string> lines;
    if (!v.iban.empty())
        lines.push_back("IBAN: " + v.iban);
    if (!v.swift.empty())
        lines.push_back("SWIFT: " + v.swift);
    if (!v.bankAccount.empty())
        lines.push_back(labelled(v.labels.bankAccount, v.bankAccount));
    if (!v.paymentMethod.empty())
        lines.push_back(labelled(v.labels.paymentMethod, v.paymentMethod));
    return lines;
}

// Without VAT the VAT column is dropped and the total column takes `totalWithoutVat`, so the row
// widths add up the same: with the defaults, 50 + 4 × 12 = 98 for a payer and 50 + 12 + 12 + 24 =
// 98 without.
Node itemsTable(const InvoiceView& v, const TableStyles& s) {
    const Style description = Style().width(pdf::percent(s.description));
    const Style column = Style().width(pdf::percent(s.column)).textAlign(TextAlign::Right);
    const Style total =
        v.vatPayer ? column
                   : Style().width(pdf::percent(s.totalWithoutVat)).textAlign(TextAlign::Right);
    const PdfLabels& l = v.labels;

    // Item rows hold figures in every cell but the description; the header row holds labels.
    auto cells = [&](Style rowStyle, pdf::TextWrap wrap, const std::string& d, const std::string& q,
                     const std::string& p, const std::string& vat, const std::string& t) {
        // The header and the item rows go through this same lambda, so their cells line up column
        // for column.
        Node row = Node::box(std::move(rowStyle));
        row.add(Node::text(description, d));
        row.add(Node::text(Style(column).textWrap(wrap), q));
        row.add(Node::text(Style(column).textWrap(wrap), p));
        // This also drops the header's VAT label for non-payers, matching the width chosen for
        // `total` above.
        if (v.vatPayer)
            row.add(Node::text(Style(column).textWrap(wrap), vat));
        row.add(Node::text(Style(total).textWrap(wrap), t));
        return row;
    };

    Node table = Node::box(s.table);
    table.id("items");
    table.add(cells(s.header, pdf::TextWrap::Normal, l.description, l.quantity, l.unitPrice, l.vat,
                    l.total)
                  .id("items-header"));
    for (std::size_t i = 0; i < v.items.size(); ++i) {
        const ItemRowView& item = v.items[i];
        // `i` counts from zero, so index 1 is the second item row; with `evenRow` unset every item
        // row takes `row`.
        const Style& style = (i % 2 == 1 && s.evenRow) ? *s.evenRow : s.row;
        table.add(cells(style, pdf::TextWrap::Figures, item.description, item.quantity,
                        item.unitPrice, item.vatRate, item.lineTotal)
                      .id("item"));
    }
    return table;
}

Node totals(const InvoiceView& v, const TotalsStyles& s) {
    auto row = [](Style style, const std::string& label, const std::string& amount) {
        return Node::box(
            std::move(style),
            {Node::text(label), Node::text(Style().textWrap(pdf::TextWrap::Figures), amount)});
    };
    // Subtotal, VAT rows, total and settlement are read together: the block moves to the next
    // page whole.
    Node block = Node::box(Style(s.section).keepTogether());
    block.id("totals");
    block.add(row(s.row, v.labels.subtotal + ":", v.subtotal));
    // For a label "DPH" and rate "23" the row reads "DPH 23%:"; a non-payer has no VAT rows, so
    // none are printed.
    for (const VatRowView& group : v.vatRows)
        block.add(row(s.row, v.labels.vat + " " + group.rate + "%:", group.amount));
    block.add(row(s.grandTotal, v.labels.total + ":", v.total).id("grand-total"));
    // Only `amountDue` is tested, so a view that has it prints both settlement rows.
    if (!v.amountDue.empty()) {
        block.add(row(s.row, v.labels.paidInAdvance + ":", v.paidInAdvance).id("paid-in-advance"));
        block.add(row(s.row, v.labels.amountDue + ":", v.amountDue).id("amount-due"));
    }
    return block;
}

Node notVatPayerNotice(const InvoiceView& v, Style style) {
    return Node::box(std::move(style), {Node::text(v.labels.notVatPayer)}).id("not-vat-payer");
}

std::optional<Node> notesBox(const InvoiceView& v, Style section, Style title, Style content) {
    if (v.notes.empty())
        return std::nullopt;
    // The title keeps with the next node so that the heading never ends a page apart from the note
    // text.
    return Node::box(
               std::move(section),
               {Node::text(std::move(title.keepWithNext()), v.labels.notes + ":").id("notes-title"),
                Node::text(std::move(content), v.notes).id("notes-text")})
        .id("notes");
}

std::optional<Node> qrBox(const InvoiceView& v, Style box) {
    if (!v.qr && !v.qrDrawing)
        return std::nullopt;
    Style fill = Style().width(pdf::percent(100)).height(pdf::percent(100));
    // The picture fills its box completely, so the `box` style alone sets the QR's size on the
    // page.
    Node picture = v.qrDrawing ? Node::drawing(std::move(fill), v.qrDrawing)
                               : Node::image(std::move(fill), v.qr);
    return Node::box(std::move(box), {std::move(picture.id("qr-picture"))}).id("qr");
}

Node paymentRow(const InvoiceView& v, Style row, Style bank, Style line, Style qr) {
    // The bank box is always added, even with no lines, so the QR box always comes second in the
    // row.
    Node bankBox = Node::box(std::move(bank));
    bankBox.id("bank");
    for (std::string& text : bankLines(v))
        bankBox.add(Node::text(line, std::move(text)));
    Node payment = Node::box(std::move(row));
    payment.id("payment");
    payment.add(std::move(bankBox));
    if (auto box = qrBox(v, std::move(qr)))
        payment.add(std::move(*box));
    return payment;
}

Node footer(const InvoiceView& v, Style style) {
    return Node::text(std::move(style), v.labels.createdBy).id("footer");
}

} // namespace quillora::layouts::detail
