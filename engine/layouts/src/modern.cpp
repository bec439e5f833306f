// The modern layout: a dark header band that carries the dates, blue accents, zebra rows and
// tinted notice boxes.
// Its vertical spacing leaves room for an invoice of up to three items, each with its own VAT
// rate, and a two-line note on one page with every optional line and the QR code; the two
// settlement lines of an imported invoice are not counted in (with them such an invoice of three
// items and a note continues on a second page).

#include "blocks.h"
#include "quillora/layouts/invoice_pdf.h"

namespace quillora::layouts {

using namespace pdf;
using namespace detail;

Document ModernInvoicePdf(const InvoiceView& v) {
    const PdfLabels& l = v.labels;
    const Color blue = "#3498db";
    const Color dark = "#2c3e50";
    const Color light = "#ecf0f1";
    const Color grey = "#555";
    Document doc = newDocument(Style().padding(40).fontSize(11));
    auto add = [&doc](Node node) { doc.content.push_back(std::move(node)); };

    const Style numberStyle = Style().fontSize(12).color(light).marginTop(5);
    add(Node::box(
            Style().marginBottom(20).background(dark).color("#fff").padding(20).borderRadius(4),
            {Node::box(
                Style().row().justify(Justify::SpaceBetween).alignItems(Align::Center),
                {Node::box({}, {Node::text(Style().fontSize(28).bold().color("#fff"), l.invoice)
                                    .id("title"),
                                Node::text(numberStyle, numberLine(v)).id("number")}),
                 Node::box(
                     Style().textAlign(TextAlign::Right).color(light),
                     {Node::text(numberStyle, labelled(l.issueDate, v.issueDate)),
                      Node::text(numberStyle, labelled(l.dueDate, v.dueDate)),
                      Node::text(numberStyle, labelled(l.deliveryDate, deliveryOrIssueDate(v)))})
                     .id("dates")})})
            .id("header"));

    const Style detailText = Style().fontSize(10).color(grey).marginBottom(2);
    auto party = [&](Style box, const std::string& heading, const PartyView& p, const char* id) {
        Node block = Node::box(std::move(box));
        block.id(id);
        block.add(Node::text(Style()
                                 .fontSize(11)
                                 .bold()
                                 .marginBottom(10)
                                 .color(dark)
                                 .borderBottom(2, blue)
                                 .paddingBottom(5),
                             heading));
        if (!p.name.empty())
            block.add(Node::text(Style().bold().fontSize(12).marginBottom(5).color(dark), p.name));
        for (std::string& line : partyLines(p))
            block.add(Node::text(detailText, std::move(line)));
        return block;
    };
    // The company's block takes what the client's block, as wide as its longest line, leaves.
    add(Node::box(Style().row().gap(30).marginBottom(20),
                  {party(Style().flex(1), l.from, v.company, "company"),
                   party(detailText, l.to, v.client, "client")}));

    const Style row = Style().row().padding(6, 5).borderBottom(0.5, light).fontSize(10);
    add(itemsTable(
        v, {.table = Style().marginBottom(10),
            .header = Style().row().background(blue).color("#fff").padding(8).bold().fontSize(10),
            .row = row,
            .evenRow = Style(row).background("#f8f9fa"),
            .description = 50,
            .column = 12,
            .totalWithoutVat = 24}));

    const Style totalRow =
        Style().row().justify(Justify::SpaceBetween).marginBottom(5).fontSize(10);
    add(totals(v, {.section = Style().marginTop(10).paddingTop(15).borderTop(2, blue),
                   .row = totalRow,
                   .grandTotal = Style(totalRow)
                                     .bold()
                                     .fontSize(13)
                                     .marginTop(5)
                                     .paddingTop(5)
                                     .borderTop(2, blue)
                                     .color(dark)}));

    if (!v.vatPayer) {
        add(notVatPayerNotice(v, Style()
                                     .marginTop(10)
                                     .padding(10)
                                     .background("#fff3cd")
                                     .borderLeft(4, "#ffc107")
                                     .fontSize(10)
                                     .bold()
                                     .color("#856404")));
    }
    if (auto notes =
            notesBox(v, Style().marginTop(10).padding(12).background(light).borderLeft(4, blue),
                     Style().bold().marginBottom(5).color(dark),
                     Style().fontSize(10).lineHeight(1.4).color(grey)))
        add(std::move(*notes));

    add(paymentRow(v, Style().row().justify(Justify::SpaceBetween).marginTop(15),
                   Style().marginTop(10).padding(10).background("#f8f9fa").fontSize(9).color(grey),
                   Style(), Style().width(80).height(80).marginLeft(kAuto)));
    add(footer(
        v, Style().marginTop(15).paddingTop(15).borderTop(1, "#ddd").fontSize(9).color("#999")));
    return doc;
}

} // namespace quillora::layouts
