// The classic layout: black rules, the dates in a block of their own under the parties.
// Its vertical spacing leaves room for an invoice of up to three items, each with its own VAT
// rate, and a two-line note on one page with every optional line and the QR code; the two
// settlement lines of an imported invoice are not counted in (with them such an invoice of three
// items and a note continues on a second page).

#include "blocks.h"
#include "quillora/layouts/invoice_pdf.h"

namespace quillora::layouts {

using namespace pdf;
using namespace detail;

Document ClassicInvoicePdf(const InvoiceView& v) {
    const PdfLabels& l = v.labels;
    const Color black = "#000";
    Document doc = newDocument(Style().padding(40).fontSize(11));
    auto add = [&doc](Node node) { doc.content.push_back(std::move(node)); };

    add(Node::box(Style().marginBottom(30).borderBottom(2, black).paddingBottom(15),
                  {Node::box(Style()
                                 .row()
                                 .justify(Justify::SpaceBetween)
                                 .alignItems(Align::FlexStart)
                                 .marginBottom(10),
                             {Node::text(Style().fontSize(24).bold(), l.invoice).id("title"),
                              Node::box(Style().textAlign(TextAlign::Right),
                                        {Node::text(Style().fontSize(12).bold().marginBottom(5),
                                                    numberLine(v))
                                             .id("number")})})})
            .id("header"));

    auto party = [&](const std::string& heading, const PartyView& p, const char* id) {
        Node column = Node::box(Style().flex(1));
        column.id(id);
        column.add(Node::text(
            Style().fontSize(10).bold().marginBottom(8).borderBottom(1, black).paddingBottom(4),
            heading));
        if (!p.name.empty())
            column.add(Node::text(Style().bold().marginBottom(5), p.name));
        for (std::string& line : partyLines(p))
            column.add(Node::text(Style().fontSize(10), std::move(line)));
        return column;
    };
    add(Node::box(Style().row().gap(20).marginBottom(20),
                  {party(l.from, v.company, "company"), party(l.to, v.client, "client")}));

    Node dates = Node::box(Style().marginBottom(20));
    dates.id("dates");
    auto dateRow = [&](const std::string& label, const std::string& value) {
        dates.add(
            Node::box(Style().row().marginBottom(4).fontSize(10),
                      {Node::text(Style().bold().width(percent(40)), label + ":"),
                       Node::text(Style().width(percent(60)).textWrap(TextWrap::Figures), value)}));
    };
    dateRow(l.issueDate, v.issueDate);
    dateRow(l.dueDate, v.dueDate);
    if (!v.deliveryDate.empty())
        dateRow(l.deliveryDate, v.deliveryDate);
    add(std::move(dates));

    add(itemsTable(
        v,
        {.table = Style().marginBottom(10),
         .header =
             Style().row().borderBottom(1, black).paddingBottom(5).marginBottom(5).bold().fontSize(
                 10),
         .row = Style().row().paddingBottom(5).borderBottom(0.5, "#ddd").fontSize(10),
         .evenRow = std::nullopt,
         .description = 50,
         .column = 12,
         .totalWithoutVat = 24}));

    const Style totalRow =
        Style().row().justify(Justify::SpaceBetween).marginBottom(5).fontSize(10);
    add(totals(
        v, {.section = Style().marginTop(20).paddingTop(10).borderTop(1, black),
            .row = totalRow,
            .grandTotal = Style(totalRow).bold().fontSize(12).marginTop(5).paddingTop(5).borderTop(
                1, black)}));

    if (!v.vatPayer) {
        add(notVatPayerNotice(
            v, Style().marginTop(10).padding(10).background("#fffacd").fontSize(10).bold().color(
                   "#333")));
    }
    if (auto notes = notesBox(v, Style().marginTop(20).padding(10).background("#f9f9f9"),
                              Style().bold().marginBottom(5), Style().fontSize(10).lineHeight(1.4)))
        add(std::move(*notes));

    add(paymentRow(v, Style().row().justify(Justify::SpaceBetween).marginTop(15),
                   Style().marginTop(10).padding(10).background("#f9f9f9").fontSize(9), Style(),
                   Style().width(80).height(80).marginLeft(kAuto)));
    add(footer(
        v, Style().marginTop(15).paddingTop(15).borderTop(1, "#ddd").fontSize(9).color("#666")));
    return doc;
}

} // namespace quillora::layouts
