/*
 * Renders documents end to end with the test face and reads the PDFs back with poppler's tools and
 * zlib. classicSample and someItems build an invoice-like document; render throws on failure, so a
 * failed rendering stops a test. The tests check pages and page breaks, the embedded fonts and
 * their Unicode map, text read-back, picture sizes and resolutions, identical bytes for identical
 * input, concurrent rendering with one Font, and the error messages for bad fonts, PNGs and
 * drawings. handMadePng writes PNGs by hand, so both picture decoders can be compared on the same
 * pixels.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace quillora::pdf {
namespace {

using testing::pdfTool;
using testing::pdftotext;
using testing::plexSans;

// The two UTF-8 bytes of U+00A0. The amounts use it, and flatText replaces exactly these two
// bytes.
const std::string kNbsp = "\u00A0";

// The five cell texts of one table row, in column order.
struct Item {
    std::string description, quantity, unitPrice, vat, total;
};

// A document built the way the classic invoice layout is: header with a rule, two party
// columns, date rows, the items table with percentage columns, totals under rules, notes, the
// payment row with the bank box and the QR picture pushed right, and the footer.
Document classicSample(const std::vector<Item>& items, PngBytes qr) {
    const Color black = "#000";
    Document doc;
    doc.page = Style().padding(40).fontSize(11);
    doc.creator = "Quillora";

    auto add = [&](Node n) { doc.content.push_back(std::move(n)); };
    // The title and the number box sit at the two ends of the header row because of SpaceBetween.
    add(Node::box(Style().marginBottom(30).borderBottom(2, black).paddingBottom(15),
                  {Node::box(Style()
                                 .row()
                                 .justify(Justify::SpaceBetween)
                                 .alignItems(Align::FlexStart)
                                 .marginBottom(10),
                             {Node::text(Style().fontSize(24).bold(), "FAKTÚRA").id("title"),
                              Node::box(Style().textAlign(TextAlign::Right),
                                        {Node::text(Style().fontSize(12).bold().marginBottom(5),
                                                    "Číslo faktúry: 2025-0042")
                                             .id("number")})})}));

    // Each party column has flex(1), so the two columns share what is left of the row after the
    // 20-point gap equally.
    auto party = [&](const std::string& heading, const std::string& name,
                     std::vector<std::string> lines) {
        Node column = Node::box(Style().flex(1));
        column.add(Node::text(
            Style().fontSize(10).bold().marginBottom(8).borderBottom(1, black).paddingBottom(4),
            heading));
        column.add(Node::text(Style().bold().marginBottom(5), name));
        for (auto& line : lines)
            column.add(Node::text(Style().fontSize(10), std::move(line)));
        return column;
    };
    add(Node::box(Style().row().gap(20).marginBottom(20),
                  {party("Dodávateľ", "Ťažká Ľahkosť s.r.o.",
                         {"Hlavná 12", "811 01 Bratislava", "IČO: 12345678", "DIČ: 2021234567"})
                       .id("supplier"),
                   party("Odberateľ", "Příliš žluťoučký kůň a.s.",
                         {"Úpělná 3", "110 00 Praha", "IČO: 87654321"})
                       .id("customer")}));

    Node dates = Node::box(Style().marginBottom(20));
    // Each date row is a label at 40% and a value at 60% of the row.
    for (const auto& [label, value] :
         {std::pair{"Dátum vystavenia:", "01.03.2025"}, {"Dátum splatnosti:", "15.03.2025"}}) {
        dates.add(Node::box(Style().row().marginBottom(4).fontSize(10),
                            {Node::text(Style().bold().width(percent(40)), label),
                             Node::text(Style().width(percent(60)), value)}));
    }
    add(std::move(dates));

    // The column widths add up to 98% of the row; the header row uses the same function, so header
    // and items line up.
    auto cells = [](const Item& item) {
        const Style right = Style().textAlign(TextAlign::Right);
        return std::vector<Node>{Node::text(Style().width(percent(50)), item.description),
                                 Node::text(Style(right).width(percent(12)), item.quantity),
                                 Node::text(Style(right).width(percent(12)), item.unitPrice),
                                 Node::text(Style(right).width(percent(12)), item.vat),
                                 Node::text(Style(right).width(percent(12)), item.total)};
    };
    Node table = Node::box(Style().marginBottom(20));
    table.add(Node::box(
        Style().row().borderBottom(1, black).paddingBottom(5).marginBottom(5).bold().fontSize(10),
        cells({"Popis", "Množstvo", "Jednotková cena", "DPH", "Spolu"})));
    for (std::size_t k = 0; k < items.size(); ++k) {
        // The id itemK lets LongItemListContinuesOnFurtherPages find each row in the layout.
        table.add(Node::box(Style().row().paddingBottom(5).borderBottom(0.5, "#ddd").fontSize(10),
                            cells(items[k]))
                      .id("item" + std::to_string(k)));
    }
    add(std::move(table).id("table"));

    const Style totalRow =
        Style().row().justify(Justify::SpaceBetween).marginBottom(5).fontSize(10);
    // The amounts use no-break spaces, so ordinary wrapping finds no break opportunity inside
    // them.
    add(Node::box(
        Style().marginTop(20).paddingTop(10).borderTop(1, black),
        {Node::box(totalRow, {Node::text("Medzisúčet:"), Node::text("100,00" + kNbsp + "€")}),
         Node::box(totalRow, {Node::text("DPH 23%:"), Node::text("23,00" + kNbsp + "€")}),
         Node::box(
             Style(totalRow).bold().fontSize(12).marginTop(5).paddingTop(5).borderTop(1, black),
             {Node::text("Spolu:"), Node::text("1" + kNbsp + "123,00" + kNbsp + "€")})}));
    // The "\n" makes two paragraphs; flatText joins them with a blank, as the expected text in
    // ClassicSampleReadsBack assumes.
    add(Node::box(Style().marginTop(20).padding(10).background("#f9f9f9"),
                  {Node::text(Style().bold().marginBottom(5), "Poznámky:"),
                   Node::text(Style().fontSize(10).lineHeight(1.4),
                              "Ďakujeme za spoluprácu.\nFaktúru uhraďte prevodom.")}));

    Node payment = Node::box(Style().row().justify(Justify::SpaceBetween).marginTop(15));
    payment.add(
        Node::box(Style().marginTop(10).padding(10).background("#f9f9f9").fontSize(9),
                  {Node::text("IBAN: SK31 1200 0000 1987 4263 7541"), Node::text("SWIFT: SUBASKBX"),
                   Node::text("Spôsob platby: Bankový prevod")})
            .id("bank"));
    // A null picture leaves out the QR box; the long-list test renders without it.
    if (qr) {
        // The auto left margin takes the row's free space, which pushes the box to the right edge
        // that ClassicSampleReadsBack checks.
        payment.add(Node::box(Style().size(80, 80).marginLeft(kAuto),
                              {Node::image(Style().size(percent(100), percent(100)), qr).id("qr")})
                        .id("qrbox"));
    }
    add(std::move(payment));
    add(Node::text(
        Style().marginTop(30).paddingTop(15).borderTop(1, "#ddd").fontSize(9).color("#666"),
        "Invoice created by: Quillora"));
    return doc;
}

// Items are numbered with three digits so their order can be read back; every third has a long
// description that wraps.
std::vector<Item> someItems(int count) {
    std::vector<Item> items;
    for (int k = 0; k < count; ++k) {
        char number[8];
        // Three digits and the terminator fit in the 8 bytes for any count below 1000.
        std::snprintf(number, sizeof number, "%03d", k);
        items.push_back({std::string("Položka ") + number +
                             (k % 3 == 0 ? " Žluťoučký kůň úpěl ďábelské ódy, ľadové ťavy" : ""),
                         "2 ks", "1" + kNbsp + "234,50" + kNbsp + "€", "23%",
                         "2" + kNbsp + "469,00" + kNbsp + "€"});
    }
    return items;
}

// Throws the renderer's message, so a failed rendering makes the test fail with that message.
std::vector<std::uint8_t> render(const Document& doc) {
    auto pdf = renderPdf(doc, plexSans());
    if (!pdf)
        throw std::runtime_error(pdf.error().message);
    return std::move(pdf).value();
}

// pdffonts rows below its two header lines.
std::vector<std::string> fontRows(const std::vector<std::uint8_t>& pdf) {
    std::istringstream lines(pdfTool("pdffonts", pdf));
    std::vector<std::string> rows;
    std::string line;
    // Skips pdffonts' two header lines and any blank line.
    for (int k = 0; std::getline(lines, line); ++k) {
        if (k >= 2 && !line.empty())
            rows.push_back(line);
    }
    return rows;
}

// Returns what follows "key:" and its padding, e.g. "1" from "Pages:          1"; "" if only
// blanks follow, and "<absent>" if pdfinfo prints no such line.
std::string info(const std::vector<std::uint8_t>& pdf, const std::string& key) {
    std::istringstream lines(pdfTool("pdfinfo", pdf));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            const auto value = line.find_first_not_of(' ', key.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "<absent>";
}

// pdftotext's text with every run of white space (line breaks included) as one blank. poppler
// writes no-break spaces as plain blanks, so they count as white space too.
std::string flatText(const std::vector<std::uint8_t>& pdf) {
    std::string raw = pdftotext(pdf);
    // Each two-byte no-break space becomes one blank before runs are collapsed.
    for (std::size_t at; (at = raw.find(kNbsp)) != std::string::npos;)
        raw.replace(at, 2, " ");
    std::string out;
    for (const char c : raw) {
        const bool blank = c == ' ' || c == '\n' || c == '\f';
        // Leading blanks and repeats are dropped; one trailing blank may remain.
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out.push_back(blank ? ' ' : c);
    }
    return out;
}

// The content of every Flate stream in the file.
std::vector<std::string> inflatedStreams(const std::vector<std::uint8_t>& pdf) {
    const std::string file(pdf.begin(), pdf.end());
    std::vector<std::string> streams;
    // Scans the raw file for "stream\n"; skipping past "endstream" afterwards matters, because
    // "endstream\n" itself contains "stream\n".
    for (std::size_t at = 0; (at = file.find("stream\n", at)) != std::string::npos;) {
        at += 7;
        const std::size_t end = file.find("endstream", at);
        if (end == std::string::npos)
            break;
        z_stream z{};
        inflateInit(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
        z.avail_in = static_cast<uInt>(end - at);
        std::string out;
        char buffer[16384];
        int rc = Z_OK;
        // Inflates until the stream ends or fails; only streams that reach Z_STREAM_END are kept,
        // so streams that are not Flate are skipped.
        while (rc == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = inflate(&z, Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        }
        inflateEnd(&z);
        if (rc == Z_STREAM_END)
            streams.push_back(std::move(out));
        at = end + std::string("endstream").size();
    }
    return streams;
}

// Every font in the file is an embedded subset of the one face, with a Unicode map. cairo keeps
// glyphs of WinAnsi characters in a simple TrueType font and the rest (č, ť, ů, €...) in a CID
// font, so text beyond WinAnsi gives two font objects of that same face; never another face,
// and never one per size or for bold text.
void expectOnlyPlexSans(const std::vector<std::uint8_t>& pdf) {
    // One or two font rows, as the comment above explains.
    const auto fonts = fontRows(pdf);
    EXPECT_GE(fonts.size(), 1u);
    EXPECT_LE(fonts.size(), 2u);
    // Six capital letters and '+' mark a subset. The row must name the test face, be either a CID
    // font with Identity-H or a simple one with WinAnsi, and show yes for embedded, subset and
    // Unicode map.
    const std::regex subset(R"(^[A-Z]{6}\+IBMPlexSans-Regular +)"
                            R"((CID TrueType +Identity-H|TrueType +WinAnsi) +yes yes yes )");
    for (const std::string& row : fonts)
        EXPECT_TRUE(std::regex_search(row, subset)) << row;
}

TEST(PdfRender, ClassicSampleReadsBack) {
    const Document doc = classicSample(someItems(3), testing::makePng(276, 300));
    const auto pdf = render(doc);

    EXPECT_EQ(info(pdf, "Pages"), "1");
    // A4 in points, the size this test expects when no page size is given.
    EXPECT_EQ(info(pdf, "Page size"), "595.28 x 841.89 pts (A4)");

    expectOnlyPlexSans(pdf);
    // Text in WinAnsi characters only ends up in a single font object.
    Document latin;
    // Every character here is in WinAnsi, so exactly one font row is expected.
    latin.content.push_back(Node::text(Style().bold(), "Invoice 2025-0042: 1,234.50 EUR"));
    const auto latinPdf = render(latin);
    expectOnlyPlexSans(latinPdf);
    EXPECT_EQ(fontRows(latinPdf).size(), 1u);

    const std::string text = flatText(pdf);
    // The expected amounts are written with plain blanks, matching flatText's output.
    for (const char* expected :
         {"FAKTÚRA", "Číslo faktúry: 2025-0042", "Ťažká Ľahkosť s.r.o.",
          "Příliš žluťoučký kůň a.s.", "Položka 000 Žluťoučký kůň úpěl ďábelské ódy, ľadové ťavy",
          "1 234,50 €", "1 123,00 €", "Ďakujeme za spoluprácu. Faktúru uhraďte prevodom.",
          "IBAN: SK31 1200 0000 1987 4263 7541", "Invoice created by: Quillora"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
    }
    // The no-break spaces of the amounts keep their own code point in the font's Unicode map
    // (poppler prints them as blanks, so look into the map itself).
    const auto streams = inflatedStreams(pdf);
    // Looks for a ToUnicode map entry that sends some two-byte glyph code to U+00A0.
    EXPECT_TRUE(std::any_of(streams.begin(), streams.end(), [](const std::string& s) {
        return s.find("begincmap") != std::string::npos &&
               std::regex_search(s, std::regex("<[0-9a-fA-F]{4}> <00[aA]0>"));
    }));

    // The QR box sits at the right end of the payment row, 80 points square.
    const LayoutResult boxes = layout(doc, plexSans()).value();
    // The same document is laid out on its own to read the box positions that the rendering used.
    const Rect qr = boxes.find("qr")->rect();
    // The page is 595.28 wide with 40 points of padding, so the QR box's right edge is at 555.28.
    EXPECT_NEAR(qr.x + qr.width, 595.28 - 40, 1e-9);
    EXPECT_NEAR(qr.width, 80, 1e-9);
    EXPECT_NEAR(qr.height, 80, 1e-9);
    EXPECT_NEAR(boxes.find("bank")->rect().x, 40, 1e-9);
}

TEST(PdfRender, LongItemListContinuesOnFurtherPages) {
    // 200 items with no QR picture.
    const int count = 200;
    const Document doc = classicSample(someItems(count), nullptr);
    const auto pdf = render(doc);
    const LayoutResult boxes = layout(doc, plexSans()).value();

    const int pages = std::stoi(info(pdf, "Pages"));
    EXPECT_EQ(pages, boxes.pageCount);
    // 200 rows, one in three wrapping, need at least five pages.
    EXPECT_GE(pages, 5);

    // Every row once, in order, none cut by a page break; pages after the first start right
    // at the top margin with no repeated header.
    int next = 0;
    for (int page = 1; page <= pages; ++page) {
        // -f and -l restrict pdftotext to one page.
        const std::string text =
            pdftotext(pdf, {"-f", std::to_string(page), "-l", std::to_string(page)});
        if (page > 1) {
            // The table's header text only on page 1 shows the header row is not repeated.
            EXPECT_EQ(text.find("Jednotková cena"), std::string::npos);
        }
        std::size_t at = 0;
        // Each "Položka " found must carry the next expected number; together with next == count,
        // every row appears once and in order.
        while ((at = text.find("Položka ", at)) != std::string::npos) {
            char number[8];
            std::snprintf(number, sizeof number, "%03d", next);
            at += std::string("Položka ").size();
            EXPECT_EQ(text.substr(at, 3), number) << "page " << page;
            ++next;
        }
    }
    EXPECT_EQ(next, count);
    for (int k = 0; k < count; ++k) {
        const BoxLayout& row = *boxes.find("item" + std::to_string(k));
        // A single fragment means the row was not split by a page break.
        ASSERT_EQ(row.fragments.size(), 1u) << k;
        // The row's bottom stays within the page height minus the bottom padding.
        EXPECT_LE(row.rect().y + row.rect().height, 841.89 - 40 + 1e-9);
        if (k > 0 && row.page() != boxes.find("item" + std::to_string(k - 1))->page()) {
            // A row that starts a new page sits at the top padding.
            EXPECT_NEAR(row.rect().y, 40, 1e-9) << k;
        }
    }
    expectOnlyPlexSans(pdf);
}

TEST(PdfRender, PictureIsPlacedAtTheGivenSize) {
    const Document doc = classicSample(someItems(1), testing::makePng(276, 300));
    const auto pdf = render(doc);
    // pdfimages gives the pixel size and the resolution at which it is drawn: 276 pixels over
    // 80 points (80/72 inch) is 248 ppi, 300 pixels 270 ppi.
    std::istringstream lines(pdfTool("pdfimages", pdf, {"-list"}));
    std::string line;
    std::vector<std::string> images;
    // The first two lines of pdfimages -list are its header.
    for (int k = 0; std::getline(lines, line); ++k) {
        if (k >= 2 && !line.empty())
            images.push_back(line);
    }
    ASSERT_EQ(images.size(), 1u);
    std::istringstream row(images[0]);
    std::string pageNo, num, type, width, height, color, comp, bpc, enc, interp, object, id, xppi,
        yppi;
    // Columns are read in pdfimages' order; only type, size and resolution are checked.
    row >> pageNo >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >>
        object >> id >> xppi >> yppi;
    EXPECT_EQ(type, "image");
    EXPECT_EQ(width, "276");
    EXPECT_EQ(height, "300");
    EXPECT_EQ(xppi, "248");
    EXPECT_EQ(yppi, "270");
}

TEST(PdfRender, SameInputGivesSameBytes) {
    // Forty items and a picture, so text, page breaks and images all go into the bytes compared
    // below.
    const Document doc = classicSample(someItems(40), testing::makePng(90, 90));
    const auto first = render(doc);
    const auto second = render(doc);
    // Same bytes twice: no creation or modification date is written, only the creator and no
    // title.
    EXPECT_TRUE(first == second);
    EXPECT_EQ(info(first, "CreationDate"), "<absent>");
    EXPECT_EQ(info(first, "ModDate"), "<absent>");
    EXPECT_EQ(info(first, "Creator"), "Quillora");
    EXPECT_EQ(info(first, "Title"), "<absent>");
}

// One Font serves renderings on several threads at once, each with the result it has alone.
TEST(PdfRender, RendersConcurrentlyWithOneFont) {
    // Each document is first rendered alone on this thread as the reference.
    auto font = Font::load(testing::plexSansBytes());
    ASSERT_TRUE(font);
    std::vector<Document> docs;
    std::vector<std::vector<std::uint8_t>> alone;
    for (int k = 0; k < 4; ++k) {
        // Item counts and picture widths differ, so a result that belonged to another document
        // would not match.
        docs.push_back(classicSample(someItems(20 + 30 * k), testing::makePng(50 + k, 50)));
        alone.push_back(renderPdf(docs.back(), font.value()).value());
    }
    std::vector<std::future<Result<std::vector<std::uint8_t>>>> runs;
    for (int round = 0; round < 3; ++round) {
        for (const Document& doc : docs) {
            // The lambda holds references into docs and to font; neither changes nor ends before
            // every future is read below.
            runs.push_back(std::async(std::launch::async,
                                      [&doc, &font] { return renderPdf(doc, font.value()); }));
        }
    }
    // Runs were pushed round by round in the order of docs, so run k belongs to document k %
    // docs.size().
    for (std::size_t k = 0; k < runs.size(); ++k) {
        auto pdf = runs[k].get();
        ASSERT_TRUE(pdf) << pdf.error().message;
        EXPECT_TRUE(pdf.value() == alone[k % docs.size()]) << k;
    }
}

// Whatever the text, the document is made and the text reads back.
TEST(PdfRender, AnyTextRendersAsText) {
    struct Case {
        const char* name;
        std::string input;
        std::string readBack; // expected somewhere in pdftotext's output
    };
    // readBack is the part expected to survive: for emoji, right-to-left letters, invalid bytes
    // and noncharacters only the plain tail is checked.
    const std::vector<Case> cases = {
        {"quotes and markup", R"(<b>"Tom's" & 'Jerry' \(x\) %PDF-1.4 endobj)",
         R"(<b>"Tom's" & 'Jerry' \(x\) %PDF-1.4 endobj)"},
        {"emoji without a glyph", "Platba 😀 hotovo", "hotovo"},
        {"right-to-left letters", "Name: שלום عربى end", "end"},
        {"control characters", std::string("Tab\there\x01\x07 bell\x7F\u0085next"),
         "Tab here bell"},
        {"invalid UTF-8", std::string("bad \xC3\x28 \xFF\xFE tail"), "tail"},
        // Valid Unicode that cairo's PDF writer refuses as text.
        {"noncharacters", "a\uFFFE b\uFFFF c\U0010FFFF d\uFDD0 e\U0001FFFE tail", "tail"},
        {"combining marks", "Cafe\u0301 nai\u0308ve", "nai\u0308ve"},
        {"ligatures", "office affine", "office affine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        doc.page = Style().padding(40);
        doc.content.push_back(Node::text(c.input));
        // The same text in a 30-point box, which forces breaking inside words.
        doc.content.push_back(Node::box(Style().width(30), {Node::text(c.input)}));
        auto pdf = renderPdf(doc, plexSans());
        ASSERT_TRUE(pdf) << pdf.error().message;
        const std::string text = pdftotext(pdf.value());
        EXPECT_NE(text.find(c.readBack), std::string::npos) << text;
        expectOnlyPlexSans(pdf.value());
    }
}

// A PNG of `samples` (8-bit, `channels` per pixel) written by hand: 8-bit rows with each of the
// five row filters in turn, or 16-bit samples (each byte doubled, which reads back as the same
// 8-bit value) with no filter.
std::vector<std::uint8_t> handMadePng(const std::vector<std::uint8_t>& samples, int width,
                                      int height, int channels, bool sixteenBit) {
    // bpp is also the distance to the left neighbour that the filters use.
    const std::size_t bytesPerSample = sixteenBit ? 2 : 1;
    const std::size_t bpp = static_cast<std::size_t>(channels) * bytesPerSample;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(height) * rowBytes);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        for (std::size_t k = 0; k < bytesPerSample; ++k)
            rows[i * bytesPerSample + k] = samples[i];
    }
    std::vector<std::uint8_t> raw;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        // 8-bit rows cycle through filters 0 to 4 row by row; 16-bit rows are all unfiltered.
        const std::uint8_t filter = sixteenBit ? 0 : static_cast<std::uint8_t>(y % 5);
        const std::uint8_t* line = &rows[y * rowBytes];
        const std::uint8_t* above = y > 0 ? line - rowBytes : nullptr;
        raw.push_back(filter);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // a is the left byte, b the byte above, c the one above-left, each 0 outside the
            // picture.
            const int a = i >= bpp ? line[i - bpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= bpp ? above[i - bpp] : 0;
            // Paeth picks whichever of a, b, c is nearest to a + b - c, ties going to a, then b.
            const int p = a + b - c;
            const int paeth =
                std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                : std::abs(p - b) <= std::abs(p - c)                                     ? b
                                                                                         : c;
            const int predictor[5] = {0, a, b, (a + b) / 2, paeth};
            // The difference wraps modulo 256 through the cast; a reader adds the predictor back.
            raw.push_back(static_cast<std::uint8_t>(line[i] - predictor[filter]));
        }
    }
    // The fixed PNG signature.
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&png](std::string_view type, const std::vector<std::uint8_t>& data) {
        const auto made = quillora::testing::pngChunk(type, data);
        png.insert(png.end(), made.begin(), made.end());
    };
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    // IHDR holds width and height big-endian, the bit depth and colour type 6 (RGBA) or 2 (RGB),
    // then compression, filter and interlace, all 0.
    chunk("IHDR", {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                   static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w),
                   static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                   static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                   static_cast<std::uint8_t>(sixteenBit ? 16 : 8),
                   static_cast<std::uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    const std::vector<std::uint8_t> compressed = quillora::testing::deflated(raw, 15);
    // Split over two IDAT chunks, as a reader must accept.
    const auto half = compressed.begin() + static_cast<std::ptrdiff_t>(compressed.size() / 2);
    chunk("IDAT", std::vector<std::uint8_t>(compressed.begin(), half));
    chunk("IDAT", std::vector<std::uint8_t>(half, compressed.end()));
    chunk("IEND", {});
    return png;
}

// 8-bit RGB and RGBA pictures are read without libpng; they must draw exactly what libpng's
// reading of the same pixels (here as 16-bit samples) draws, every filter and alpha included.
TEST(PdfRender, PicturesDrawTheSameWhateverTheirPngEncoding) {
    constexpr int kWidth = 37;
    constexpr int kHeight = 23;
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels == 4 ? "RGBA" : "RGB");
        std::vector<std::uint8_t> samples;
        std::uint32_t seed = 99;
        // A fixed seed gives the same pixels on every run.
        for (int i = 0; i < kWidth * kHeight; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Runs of one colour and noise; alpha 0, 255 and in between.
            const bool run = (i / 9) % 3 == 0;
            for (int k = 0; k < channels; ++k) {
                // Each channel takes other bits of the seed.
                const auto noise = static_cast<std::uint8_t>(seed >> (8 + 5 * k));
                samples.push_back(run ? static_cast<std::uint8_t>(60 * k + 30) : noise);
            }
            // Every seventh pixel gets alpha 0 or 255 by the parity of its index.
            if (channels == 4 && i % 7 == 0)
                samples.back() = i % 2 == 0 ? 0 : 255;
        }
        std::vector<std::vector<std::uint8_t>> pdfs;
        for (const bool sixteenBit : {false, true}) {
            auto png = std::make_shared<std::vector<std::uint8_t>>(
                handMadePng(samples, kWidth, kHeight, channels, sixteenBit));
            Document doc;
            // 74 by 46 points is twice the pixel size.
            doc.content.push_back(Node::image(Style().size(74, 46), png).id("p"));
            auto pdf = renderPdf(doc, plexSans());
            ASSERT_TRUE(pdf) << pdf.error().message;
            pdfs.push_back(std::move(pdf).value());
        }
        EXPECT_TRUE(pdfs[0] == pdfs[1]);
    }
}

// 0xRRGGBB of a pixel of a page printed by poppler.
std::uint32_t printedPixel(cairo_surface_t* page, int x, int y) {
    // Reads the pixel's 32-bit word at row y; the mask keeps its colour and drops the top byte.
    const unsigned char* row =
        cairo_image_surface_get_data(page) +
        static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(page);
    std::uint32_t v = 0;
    std::memcpy(&v, row + 4 * x, 4);
    return v & 0xFFFFFF;
}

// A drawing is laid out as a picture of its own size and painted part after part, in its own
// units stretched to its box: a fill, a grid of cells over it, a stroke and pixels.
TEST(PdfRender, DrawingsPaintTheirPartsInPlace) {
    // The drawing is 100 by 50 units; laid out 100 points high, every unit becomes 2 points.
    auto drawing = std::make_shared<Drawing>();
    drawing->width = 100;
    drawing->height = 50;
    drawing->parts.emplace_back(Shape{"#ff0000", Path().rect(0, 0, 50, 50), 0});
    // A 2 by 2 grid over the red square; the probes show 1 marks the top-left and bottom-right
    // cells.
    drawing->parts.emplace_back(CellMask{"#000000", 0, 0, 50, 50, 2, 2, {1, 0, 0, 1}});
    drawing->parts.emplace_back(Shape{"#0000ff", Path().moveTo(60, 10).lineTo(90, 10), 4});
    // Two pixels, green and yellow, stretched over 40 by 20 units.
    drawing->parts.emplace_back(Raster{60, 25, 40, 20, 2, 1,
                                       std::make_shared<const std::vector<std::uint32_t>>(
                                           std::vector<std::uint32_t>{0xFF00FF00, 0xFFFFFF00})});
    // Outside the drawing: clipped away.
    drawing->parts.emplace_back(
        Shape{"#ff00ff", Path().rect(-30, 0, 30, 50).rect(100, 0, 30, 50), 0});

    Document doc;
    doc.pageSize = {300, 100};
    doc.page = Style().padding(0).background("#fff");
    // The plain 100-point box fills the rest of the 300-point row.
    doc.content.push_back(
        Node::box(Style().row(), {Node::drawing(Style().height(100), drawing).id("d"),
                                  Node::box(Style().width(100))}));
    const auto laid = layout(doc, plexSans());
    ASSERT_TRUE(laid) << laid.error().message;
    const Rect box = laid.value().find("d")->rect();
    // 100 points high at a 100:50 ratio gives 200 wide.
    EXPECT_EQ(box.width, 200); // the drawing's proportions, as a picture keeps them
    EXPECT_EQ(box.height, 100);

    const auto pdf = render(doc);
    // At 72 dpi one printed pixel is one point.
    const auto png = quillora::testing::pdftoppm(pdf, 1, 72);
    const auto page = decodePng(png, "page");
    ASSERT_TRUE(page) << page.error().message;
    cairo_surface_t* p = page.value().get();
    struct Probe {
        const char* what;
        int x, y;
        std::uint32_t want;
    };
    // The stroke runs at y 10 units, 20 points: 150,20 is the unit point 75,10 on the line, and
    // 150,10 lies at y 5 units, outside the 4-unit stroke. Pixels at 140,70 and 180,70 are units
    // 70,35 and 90,35.
    for (const Probe& probe :
         {Probe{"marked cell", 25, 25, 0x000000},
          Probe{"unmarked cell over the fill", 75, 25, 0xFF0000},
          Probe{"unmarked cell below", 25, 75, 0xFF0000},
          Probe{"marked cell below", 75, 75, 0x000000}, Probe{"stroke", 150, 20, 0x0000FF},
          Probe{"above the stroke", 150, 10, 0xFFFFFF}, Probe{"left pixel", 140, 70, 0x00FF00},
          Probe{"right pixel", 180, 70, 0xFFFF00},
          Probe{"right of the drawing", 250, 50, 0xFFFFFF}}) {
        SCOPED_TRACE(probe.what);
        EXPECT_EQ(printedPixel(p, probe.x, probe.y), probe.want);
    }
    // The cells are a one-bit mask and the pixels one small image: nothing else is a picture.
    const std::string images = pdfTool("pdfimages", pdf, {"-list"});
    // A 2 by 2 stencil for the cells and a 2 by 1 image for the pixels.
    EXPECT_NE(images.find("stencil     2     2"), std::string::npos) << images;
    EXPECT_NE(images.find("image       2     1"), std::string::npos) << images;

    for (const auto& [name, w, h] :
         {std::tuple{"no width", 0.0, 10.0}, std::tuple{"negative height", 10.0, -1.0},
          std::tuple{"endless", std::numeric_limits<double>::infinity(), 10.0}}) {
        // A zero, negative or endless size is refused with the drawing's id in the message.
        SCOPED_TRACE(name);
        auto bad = std::make_shared<Drawing>();
        bad->width = w;
        bad->height = h;
        Document broken;
        broken.content.push_back(Node::drawing(Style(), bad).id("qr"));
        const auto refused = renderPdf(broken, plexSans());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "picture \"qr\" is a drawing without a size");
    }
}

TEST(PdfRender, BrokenInputFailsWithAMessage) {
    const std::vector<std::uint8_t> garbage(1000, 0x42);
    auto truncated = testing::plexSansBytes();
    // The font's first 4000 bytes only.
    truncated.resize(4000);
    // FreeType's error number follows "could not be read"; it differs between its versions.
    struct FontCase {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message; // how the message begins
    };
    for (const FontCase& c : {FontCase{"empty", {}, "the font is empty"},
                              FontCase{"garbage", garbage, "the font could not be read"},
                              FontCase{"truncated", truncated, "the font could not be read"}}) {
        SCOPED_TRACE(c.name);
        const auto font = Font::load(c.bytes);
        ASSERT_FALSE(font);
        EXPECT_NE(font.error().message.find("font"), std::string::npos) << font.error().message;
        EXPECT_EQ(font.error().message.rfind(c.message, 0), 0u) << font.error().message;
        // Rendering straight from the bytes must fail with the same message as loading them.
        const auto pdf = renderPdf(Document{}, c.bytes);
        ASSERT_FALSE(pdf);
        EXPECT_EQ(pdf.error().message, font.error().message);
    }

    auto png = testing::makePng(40, 40);
    auto cutPng = std::make_shared<std::vector<std::uint8_t>>(*png);
    cutPng->resize(cutPng->size() / 2);
    auto badChecksum = std::make_shared<std::vector<std::uint8_t>>(*png);
    // Byte 8 from "IDAT" lies inside the chunk's data; flipping its bits damages the file but
    // keeps its length.
    const auto idat = std::search(badChecksum->begin(), badChecksum->end(), "IDAT", "IDAT" + 4);
    ASSERT_NE(idat, badChecksum->end());
    idat[8] ^= 0x55;
    struct PictureCase {
        const char* name;
        PngBytes bytes;
        const char* message;
    };
    for (const PictureCase& c :
         {PictureCase{"no bytes", nullptr, "picture \"qr\" is not a PNG file"},
          PictureCase{"not a PNG", std::make_shared<std::vector<std::uint8_t>>(garbage),
                      "picture \"qr\" is not a PNG file"},
          PictureCase{"cut short", cutPng, "picture \"qr\" is a damaged PNG file"},
          PictureCase{"bad checksum", badChecksum, "picture \"qr\" is a damaged PNG file"}}) {
        SCOPED_TRACE(c.name);
        Document doc;
        doc.content.push_back(Node::image(Style().size(80, 80), c.bytes).id("qr"));
        const auto pdf = renderPdf(doc, plexSans());
        ASSERT_FALSE(pdf);
        EXPECT_EQ(pdf.error().message.rfind(c.message, 0), 0u) << pdf.error().message;
    }
}

// Pictures are refused by the size in their header, before anything is decoded: a PNG of 1.5 MB
// can hold 23000 x 23000 pixels, which took 12 s and 2 GB to render. Both decoders (8-bit RGB
// here, 16-bit through libpng) keep the limit.
TEST(PdfRender, PicturesLargerThan4096ASideAreRefused) {
    struct Case {
        const char* name;
        int width, height;
        bool sixteenBit;
        std::string error; // empty: renders
    };
    const std::vector<Case> cases = {
        {"4096 wide", 4096, 1, false, ""},
        {"4097 wide", 4097, 1, false,
         "picture \"p\" is 4097 x 1 pixels; a picture may have at most 4096 a side"},
        {"4097 high, 16-bit", 1, 4097, true,
         "picture \"p\" is 1 x 4097 pixels; a picture may have at most 4096 a side"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three samples per pixel for RGB, all of one grey.
        const std::vector<std::uint8_t> samples(
            static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3, 0x80);
        Document doc;
        // The box has a fixed size, so only the pixel count decides whether a picture is refused.
        doc.content.push_back(Node::image(Style().size(100, 10),
                                          std::make_shared<std::vector<std::uint8_t>>(handMadePng(
                                              samples, c.width, c.height, 3, c.sixteenBit)))
                                  .id("p"));
        const auto pdf = renderPdf(doc, plexSans());
        if (c.error.empty()) {
            EXPECT_TRUE(pdf) << pdf.error().message;
        } else {
            ASSERT_FALSE(pdf);
            EXPECT_EQ(pdf.error().message, c.error);
        }
    }
}

} // namespace
} // namespace quillora::pdf
