// The compact layout: smaller type and spacing, the dates beside the title and a plain bank
// block.

#include "blocks.h"
#include "quillora/layouts/invoice_pdf.h"

namespace quillora::layouts {

using namespace pdf;
using namespace detail;

// Adds the blocks in page order, top to bottom: header with dates, parties, items, totals, the
// non-payer notice, notes, payment row and footer.
Document CompactInvoicePdf(const InvoiceView& v) {
    const PdfLabels& l = v.labels;
    const Color black = "#000";
    Document doc = newDocument(Style().padding(30).fontSize(10));
    auto add = [&doc](Node node) { doc.content.push_back(std::move(node)); };

    // The three date lines always print. With no delivery date, the third shows the issue date
    // under the delivery label.
    add(Node::box(Style()
                      .marginBottom(15)
                      .row()
                      .justify(Justify::SpaceBetween)
                      .alignItems(Align::FlexStart),
                  {Node::text(Style().fontSize(20).bold(), l.invoice).id("title"),
                   Node::box(Style().fontSize(10).textAlign(TextAlign::Right),
                             {Node::text(Style().bold(), numberLine(v)).id("number"),
                              Node::text(labelled(l.issueDate, v.issueDate)),
                              Node::text(labelled(l.dueDate, v.dueDate)),
                              Node::text(labelled(l.deliveryDate, deliveryOrIssueDate(v)))})
                       .id("dates")})
            .id("header"));

    // The column's font size of 9 is also set on the heading and on each line, so all three print
    // at that size.
    auto party = [&](const std::string& heading, const PartyView& p, const char* id) {
        Node column = Node::box(Style().flex(1).fontSize(9));
        column.id(id);
        column.add(Node::text(Style().fontSize(9).bold().marginBottom(5).color("#333"), heading));
        if (!p.name.empty())
            column.add(Node::text(Style().bold().marginBottom(2), p.name));
        for (std::string& line : partyLines(p))
            column.add(Node::text(Style().fontSize(9).marginBottom(1), std::move(line)));
        return column;
    };
    // Every tax number a party has is printed: a tax document needs them all.
    add(Node::box(Style().row().gap(20).marginBottom(15),
                  {party(l.from, v.company, "company"), party(l.to, v.client, "client")}));

    // With these widths a payer's row takes 55 + 4 × 10 = 95 percent and a non-payer's 55 + 10 +
    // 10 + 20 = 95, so the table keeps its width either way.
    add(itemsTable(
        v,
        {.table = Style().marginBottom(15),
         .header =
             Style().row().borderBottom(1, black).paddingBottom(3).marginBottom(3).bold().fontSize(
                 9),
         .row = Style().row().paddingTop(2).paddingBottom(2).borderBottom(0.5, "#ddd").fontSize(9),
         .evenRow = std::nullopt,
         .description = 55,
         .column = 10,
         .totalWithoutVat = 20}));

    // The grand-total row copies this style and adds to it, so both kinds of row share one spacing
    // and justification.
    const Style totalRow = Style().row().justify(Justify::SpaceBetween).marginBottom(3).fontSize(9);
    add(totals(
        v, {.section = Style().marginTop(10).paddingTop(8).borderTop(1, black),
            .row = totalRow,
            .grandTotal = Style(totalRow).bold().fontSize(11).marginTop(5).paddingTop(5).borderTop(
                1, black)}));

    // The notice takes the place of the VAT rows, which a non-payer's view never has.
    if (!v.vatPayer) {
        add(notVatPayerNotice(
            v, Style().marginTop(8).padding(6).background("#fffacd").fontSize(9).bold().color(
                   "#333")));
    }
    // The box gets its own font size as well as the content style's, so the title also prints at
    // 9.
    if (auto notes = notesBox(v, Style().marginTop(10).padding(8).background("#f9f9f9").fontSize(9),
                              Style().bold().marginBottom(3), Style().fontSize(9).lineHeight(1.3)))
        add(std::move(*notes));

    // The bank lines stand without a box; with none of them the block takes no room and the QR
    // box still ends up at the right end of the row.
    add(paymentRow(v, Style().row().justify(Justify::SpaceBetween).marginTop(10),
                   Style().marginTop(8).fontSize(8).color("#666"), Style().marginBottom(1),
                   Style().width(60).height(60)));
    // The footer is the smallest type on the page and is added last, after the payment row.
    add(footer(
        v, Style().marginTop(15).paddingTop(8).borderTop(0.5, "#ddd").fontSize(4).color("#999")));
    return doc;
}

} // namespace quillora::layouts
