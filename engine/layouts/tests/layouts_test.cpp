/*
 * Tests that render invoice records through the three PDF layouts and check the result in two
 * ways. render() runs the whole renderInvoicePdf path and keeps the PDF bytes with their
 * extracted, squeezed text, for checks on the printed words. laidOut() builds the same view and
 * document and runs pdf::layout, so Laid can answer geometry questions by box id. Laid finds the
 * children of a box by matching node pointers between the document and the layout result. Most
 * tests loop over kLayouts and mutate fresh copies of the shared default records.
 * payBySquarePicture() builds its QR PNG once and every later caller reuses it.
 */
#include "quillora/layouts/invoice_pdf.h"
#include "quillora/qr/payment_qr.h"
#include "quillora/testing/records.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

namespace quillora::layouts {
namespace {

using nlohmann::json;
using testing::Bytes;
using testing::countOf;
using testing::pdfText;
using testing::pdfTool;
using testing::plexSans;
using testing::squeeze;

// UTF-8 for U+00A0. nb() uses it to rebuild money texts, and expectWholeFigure() uses it to rejoin
// a figure split over two lines.
const std::string kNbsp = "\u00A0";
// The three layouts that most tests iterate, so each assertion runs once per layout.
const PdfLayout kLayouts[] = {PdfLayout::Classic, PdfLayout::Modern, PdfLayout::Compact};

// The shared default records (quillora/testing/records.h), whose values these tests assert on,
// with the company's own tax numbers.
json slovakCompany() {
    // Overrides only the two tax numbers on the shared company record. Tests then search for them,
    // as "DIČ: 2021234567" and "IČ DPH: SK2021234567".
    return quillora::testing::companyJson({{"dic", "2021234567"}, {"ic_dph", "SK2021234567"}});
}

// Takes the record by value and returns the changed copy, so the caller's record keeps its payer
// flag.
json nonPayer(json company) {
    company["is_vat_payer"] = false;
    return company;
}

json item(const std::string& description, double quantity, const std::string& unit,
          double unitPrice, double vatRate) {
    return quillora::testing::itemJson(description, quantity, unit, unitPrice, vatRate);
}

json invoice() {
    return quillora::testing::invoiceJson();
}

// A framed PAY by square picture as the QR builder makes it (276 by 300 pixels).
const Bytes& payBySquarePicture() {
    // A function-local static, so the frame file is read and the PAY by square picture is
    // generated at most once per test process. If the lambda throws, the static stays
    // uninitialised and the next caller tries again, with the exception ending that test.
    static const Bytes png = [] {
        // The number and amount match the default invoice record, whose grand total other tests
        // find as "1 477,13 €".
        qr::PaymentInvoice inv{"INV-0042", 1477.13, "EUR", "2025-03-15"};
        qr::PaymentCompany company{"Ťažká Ľahkosť s.r.o.", "SK3112000000198742637541", "TATRSKBX"};
        auto made =
            qr::generatePayBySquareQr(inv, company, testing::publicFile("paybysquareframe.png"));
        // A failed build becomes an exception that carries the builder's cause, since the tests
        // need real PNG bytes.
        if (!made)
            throw std::runtime_error(made.error().cause);
        return made.value();
    }();
    return png;
}

struct Rendered {
    Bytes pdf;
    std::string text; // squeezed
};

// The layout goes in as its text id through pdfLayoutId, and language "" leaves the choice to the
// records. On failure it returns an empty Rendered and does not abort. Later find() calls on the
// empty text then fail with their own messages.
Rendered render(const json& inv, const json& company, PdfLayout layout,
                std::optional<Bytes> qr = std::nullopt, std::string_view language = "") {
    auto result = renderInvoicePdf(parseInvoiceRecord(inv), parseCompanyRecord(company),
                                   pdfLayoutId(layout), std::move(qr), language, plexSans());
    // error() is read only when ok() is false, which the ternary guarantees.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    if (!result)
        return {};
    Rendered r{result.value(), {}};
    // Extracting and squeezing once here lets every test search the same normalised text.
    r.text = squeeze(pdfText(r.pdf));
    return r;
}

// The layout pass over the document of a layout, for geometry.
struct Laid {
    // The document lives on the heap so its nodes keep their addresses after Laid is returned. The
    // node pointers in result, which children() compares, rely on those addresses.
    std::unique_ptr<pdf::Document> doc;
    pdf::LayoutResult result;

    // Throws on an unknown id, so a missing box fails the test with the id named instead of
    // dereferencing null. It returns whatever result.find gives for the id. For a repeated id such
    // as "item", tests treat that as the first row.
    const pdf::BoxLayout& box(const std::string& id) const {
        const pdf::BoxLayout* b = result.find(id);
        if (b == nullptr)
            throw std::runtime_error("no box " + id);
        return *b;
    }
    // The boxes of a box's children, in order.
    std::vector<const pdf::BoxLayout*> children(const std::string& id) const {
        return children(box(id));
    }
    // Walks the node's children in order and, for each one, scans all laid boxes for a pointer
    // match. This costs children × boxes. A child with no laid box is skipped, and one with
    // several matching boxes is listed once per box.
    std::vector<const pdf::BoxLayout*> children(const pdf::BoxLayout& parent) const {
        std::vector<const pdf::BoxLayout*> out;
        for (const pdf::Node& child : parent.node->children()) {
            for (const pdf::BoxLayout& b : result.boxes) {
                if (b.node == &child)
                    out.push_back(&b);
            }
        }
        return out;
    }
    // Every text line, in document order.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        // Follows the order of result.boxes and flattens each box's wrapped lines, so a wrapped
        // cell contributes several entries.
        for (const pdf::BoxLayout& b : result.boxes) {
            for (const pdf::TextLine& line : b.lines)
                out.push_back(line.text);
        }
        return out;
    }
};

// Throws where render() only expects, so a failure here ends the test. It takes the layout enum
// directly and skips the id string that render() passes.
Laid laidOut(const json& inv, const json& company, PdfLayout layout,
             std::optional<Bytes> qr = std::nullopt, std::string_view language = "") {
    auto view = invoiceViewFromRecords(parseInvoiceRecord(inv), parseCompanyRecord(company), layout,
                                       std::move(qr), language);
    if (!view)
        throw std::runtime_error(view.error().message);
    // The document is built before layout runs, so the layout result points into this heap copy.
    Laid laid{std::make_unique<pdf::Document>(invoiceDocument(view.value())), {}};
    auto result = pdf::layout(*laid.doc, plexSans());
    if (!result)
        throw std::runtime_error(result.error().message);
    // Moves the result out of the returned value instead of copying its box list.
    laid.result = std::move(result).value();
    return laid;
}

// The text with its blanks made no-break spaces, as money texts have them.
std::string nb(std::string text) {
    std::string out;
    for (char c : text)
        out += c == ' ' ? kNbsp : std::string(1, c);
    return out;
}

std::size_t vatRowCount(const std::string& text) {
    // Matches only a VAT row of the Slovak or Czech label followed by a rate, such as "DPH 23%:
    // 23,00 €". The bare "DPH" column heading does not match, so the count is the number of VAT
    // rows.
    static const std::regex row(R"(DPH [0-9.]+%:)");
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), row), std::sregex_iterator()));
}

// A readable layout id for SCOPED_TRACE messages.
std::string name(PdfLayout layout) {
    return std::string(pdfLayoutId(layout));
}

// ---- labels -------------------------------------------------------------------------------

struct LabelSet {
    std::string language;
    // The index of each entry matters: fieldsOf() returns the PdfLabels fields in this same order.
    // Tests reach index 1 (invoice number), 10 (total) and 14 (non-payer notice) by position.
    std::vector<std::string> labels; // the 18 keys in table order
};

// The label tables as the product defines them, classic layout.
const std::vector<LabelSet> kClassicLabels = {
    {"sk",
     {"FAKTÚRA", "Číslo faktúry", "Dátum vystavenia", "Dátum splatnosti", "Dátum zd. plnenia",
      "Dodávateľ", "Odberateľ", "Popis", "Množstvo", "Jednotková cena", "Spolu", "Medzisúčet",
      "DPH", "Poznámky", "Vystavovateľ nie je platcom DPH", "Číslo účtu", "Spôsob platby",
      "quillora.app"}},
    {"cz",
     {"FAKTURA", "Číslo faktury", "Datum vystavení", "Datum splatnosti", "Datum zd. plnění",
      "Dodavatel", "Odběratel", "Popis", "Množství", "Jednotková cena", "Celkem", "Mezisoučet",
      "DPH", "Poznámky", "Vystavovatel není plátcem DPH", "Číslo účtu", "Způsob platby",
      "quillora.app"}},
    {"en",
     {"INVOICE", "Invoice Number", "Issue Date", "Due Date", "Delivery Date", "From", "Bill To",
      "Description", "Quantity", "Unit Price", "Total", "Subtotal", "VAT", "Notes",
      "Not a VAT payer", "Account Number", "Payment Method", "Invoice created by: Quillora"}},
};

// Starts from the classic table and applies the two differences of the other layouts: the Czech
// total label at index 10 and the English footer credit at index 17. For a language with no table
// it returns an empty vector, so a caller comparing element by element would check nothing.
std::vector<std::string> expectedLabels(PdfLayout layout, const std::string& language) {
    for (const LabelSet& set : kClassicLabels) {
        if (set.language != language)
            continue;
        std::vector<std::string> labels = set.labels;
        // The modern and compact tables differ in two places.
        if (layout != PdfLayout::Classic && language == "cz")
            labels[10] = "Spolu";
        if (layout != PdfLayout::Classic && language == "en")
            labels[17] = "quillora.app";
        return labels;
    }
    return {};
}

// This order must stay aligned with kClassicLabels, because the two vectors are compared as
// wholes.
std::vector<std::string> fieldsOf(const PdfLabels& l) {
    return {l.invoice, l.invoiceNumber, l.issueDate,   l.dueDate,     l.deliveryDate,  l.from,
            l.to,      l.description,   l.quantity,    l.unitPrice,   l.total,         l.subtotal,
            l.vat,     l.notes,         l.notVatPayer, l.bankAccount, l.paymentMethod, l.createdBy};
}

// Checks all nine layout-and-language tables. It then shows that matching is exact: an empty code,
// "cs", "de", an upper-case "SK" and a trailing blank all get no table. Finally, a third argument
// replaces only the footer credit.
TEST(PdfLabelsTest, TablesOfEveryLayoutAndLanguage) {
    for (PdfLayout layout : kLayouts) {
        for (const char* language : {"sk", "cz", "en"}) {
            SCOPED_TRACE(name(layout) + " " + language);
            const auto labels = pdfLabels(layout, language);
            ASSERT_TRUE(labels.has_value());
            EXPECT_EQ(fieldsOf(*labels), expectedLabels(layout, language));
        }
    }
    for (const char* language : {"", "cs", "de", "SK", "sk "}) {
        SCOPED_TRACE(language);
        EXPECT_FALSE(pdfLabels(PdfLayout::Classic, language).has_value());
    }
    EXPECT_EQ(pdfLabels(PdfLayout::Modern, "sk", "example.org")->createdBy, "example.org");
}

TEST(PdfLabelsTest, LayoutValues) {
    const std::pair<const char*, PdfLayout> cases[] = {
        {"classic", PdfLayout::Classic}, {"modern", PdfLayout::Modern},
        {"compact", PdfLayout::Compact}, {"", PdfLayout::Classic},
        {"Modern", PdfLayout::Classic},  {"fancy", PdfLayout::Classic}};
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parsePdfLayout(value), want);
    }
}

// Every label of every layout and language reaches the PDF: a payer's invoice with every
// optional line shows all but the non-payer notice, which a non-payer's shows.
TEST(InvoicePdfTest, EveryLabelIsPrinted) {
    // Renders each layout and language twice, once for a payer and once for a non-payer, so every
    // label has a record that should print it.
    for (PdfLayout layout : kLayouts) {
        for (const char* language : {"sk", "cz", "en"}) {
            SCOPED_TRACE(name(layout) + " " + language);
            const auto labels = expectedLabels(layout, language);
            const Rendered payer = render(invoice(), slovakCompany(), layout, {}, language);
            const Rendered other =
                render(invoice(), nonPayer(slovakCompany()), layout, {}, language);
            for (std::size_t k = 0; k < labels.size(); ++k) {
                const std::string& label = labels[k];
                // Index 14 is the not-a-VAT-payer notice. The payer's PDF must lack it while
                // showing every other label.
                const bool noticeOnly = k == 14;
                EXPECT_EQ(payer.text.find(label) != std::string::npos, !noticeOnly) << label;
                // The label is squeezed here so it is searched in the same normalised form as the
                // extracted text.
                EXPECT_NE(other.text.find(squeeze(label)), std::string::npos) << label;
            }
            // Index 1 is the invoice-number label, which must sit directly before the default
            // record's number.
            EXPECT_NE(payer.text.find(labels[1] + ": INV-0042"), std::string::npos);
        }
    }
}

// ---- money, dates, language ---------------------------------------------------------------

TEST(InvoicePdfTest, MoneyFollowsTheCompanyCountryAndLabelsTheLanguage) {
    struct Case {
        std::string name;
        std::string locale, currency, interfaceLanguage, languageArg;
        std::string subtotal, grandTotalLine, payment;
    };
    // The cases show that the company locale picks the currency format and the language picks the
    // labels. An interface language overrides the locale, and a non-empty language argument
    // overrides both. The last case shows that an empty interface language falls back to the
    // locale.
    const Case cases[] = {
        {"sk company, sk labels", "sk", "EUR", "", "", nb("1 234,50 €"), "Spolu: 1 477,13 €",
         "Spôsob platby: Bankový prevod"},
        {"sk company, English interface", "sk", "EUR", "en", "", nb("1 234,50 €"),
         "Total: 1 477,13 €", "Payment Method: Bank Transfer"},
        {"cz company in CZK", "cz", "CZK", "", "", nb("1 234,50 Kč"), "Celkem: 1 477,13 Kč",
         "Způsob platby: Bankovní převod"},
        {"cz company in EUR", "cz", "EUR", "", "", nb("1 234,50 €"), "Celkem: 1 477,13 €",
         "Způsob platby: Bankovní převod"},
        {"language argument wins", "sk", "EUR", "cz", "en", nb("1 234,50 €"), "Total: 1 477,13 €",
         "Payment Method: Bank Transfer"},
        {"empty interface language follows the locale", "cz", "CZK", "", "", nb("1 234,50 Kč"),
         "Celkem: 1 477,13 Kč", "Způsob platby: Bankovní převod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json company = slovakCompany();
        company["locale"] = c.locale;
        company["interface_language"] = c.interfaceLanguage;
        json inv = invoice();
        inv["currency"] = c.currency;
        // Only the classic layout is rendered here; the label tables of the other layouts are
        // covered by EveryLabelIsPrinted.
        const Rendered r = render(inv, company, PdfLayout::Classic, {}, c.languageArg);
        EXPECT_NE(r.text.find(squeeze(c.subtotal)), std::string::npos) << r.text;
        EXPECT_NE(r.text.find(squeeze(c.grandTotalLine)), std::string::npos) << r.text;
        EXPECT_NE(r.text.find(c.payment), std::string::npos) << r.text;
        // The party lines keep their Slovak prefixes in every language.
        EXPECT_NE(r.text.find("IČO: 12345678"), std::string::npos);
        EXPECT_NE(r.text.find("IČ DPH: CZ1122334455"), std::string::npos);

        // pdftotext shows U+00A0 as a blank; the laid-out lines carry the real characters.
        const Laid laid = laidOut(inv, company, PdfLayout::Classic, std::nullopt, c.languageArg);
        bool found = false;
        for (const std::string& line : laid.lines())
            found = found || line == c.subtotal;
        EXPECT_TRUE(found) << "no line " << c.subtotal;
    }
}

// Every case must fail with a message containing "no PDF labels". This covers an unknown interface
// language, an unknown locale with no interface language, neither being set, and an unknown
// language argument. In the last case the records' own valid "sk" does not rescue the render.
TEST(InvoicePdfTest, LanguageWithoutLabelsFails) {
    struct Case {
        std::string name;
        // Typed as json so a case can store null in the record as well as a text.
        json interfaceLanguage, locale;
        std::string languageArg;
    };
    const Case cases[] = {
        {"unknown interface language", "de", "sk", ""},
        {"unknown locale", nullptr, "at", ""},
        {"no language at all", nullptr, nullptr, ""},
        {"unknown argument", "sk", "sk", "fr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json company = slovakCompany();
        company["interface_language"] = c.interfaceLanguage;
        company["locale"] = c.locale;
        auto result = renderInvoicePdf(parseInvoiceRecord(invoice()), parseCompanyRecord(company),
                                       "classic", std::nullopt, c.languageArg, plexSans());
        // ASSERT rather than EXPECT, because error() may only be read on a failed result.
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().message.find("no PDF labels"), std::string::npos)
            << result.error().message;
    }
}

// ---- VAT ----------------------------------------------------------------------------------

TEST(InvoicePdfTest, VatRowsOnlyForPayers) {
    struct Case {
        std::string name;
        bool payer;
        json items;
        std::vector<std::string> vatRows; // in order
    };
    // Trace of the first case: the 5% items give a base of 1×10 + 2×10 = 30, so VAT is 1,50. The
    // 23% item gives 100, so VAT is 23,00. Rows are ordered by rate, highest first. A 0% item
    // still produces a row of 0,00, while having no items or being a non-payer produces none.
    const Case cases[] = {
        {"payer, two rates, highest first",
         true,
         json::array(
             {item("A", 1, "ks", 10, 5), item("B", 1, "ks", 100, 23), item("C", 2, "ks", 10, 5)}),
         {"DPH 23%: 23,00 €", "DPH 5%: 1,50 €"}},
        {"payer, only zero rates",
         true,
         json::array({item("A", 3, "ks", 10, 0)}),
         {"DPH 0%: 0,00 €"}},
        {"payer without items", true, json::array(), {}},
        {"non-payer", false, json::array({item("A", 1, "ks", 100, 23)}), {}},
    };
    for (PdfLayout layout : kLayouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name(layout) + ": " + c.name);
            json inv = invoice();
            inv["items"] = c.items;
            // Stored totals are printed as stored, even when the items say otherwise.
            inv["subtotal"] = 999.99;
            inv["total"] = 1000.01;
            json company = c.payer ? slovakCompany() : nonPayer(slovakCompany());
            const Rendered r = render(inv, company, layout);
            // The count guards against extra rows that the ordered search below would not notice.
            EXPECT_EQ(vatRowCount(r.text), c.vatRows.size()) << r.text;
            std::size_t at = r.text.find("Medzisúčet: 999,99 €");
            EXPECT_NE(at, std::string::npos);
            // Each row is searched from where the previous one was found, so the rows must follow
            // the subtotal in the listed order.
            for (const std::string& row : c.vatRows) {
                const std::size_t next = r.text.find(row, at);
                EXPECT_NE(next, std::string::npos) << row;
                at = next;
            }
            const std::size_t total = r.text.find("Spolu: 1 000,01 €");
            EXPECT_NE(total, std::string::npos);
            const std::size_t notice = r.text.find("Vystavovateľ nie je platcom DPH");
            if (c.payer) {
                EXPECT_EQ(notice, std::string::npos);
            } else {
                // For a non-payer the notice must appear after the grand total, not merely
                // somewhere in the text.
                EXPECT_GT(notice, total);
            }
        }
    }
}

TEST(InvoicePdfTest, TableColumnsByLayoutAndPayer) {
    struct Case {
        PdfLayout layout;
        bool payer;
        double rowPaddingX;
        std::vector<double> widths; // percent of the row's content width
    };
    // rowPaddingX is the horizontal padding of an item row. Modern rows have 5, from padding(6, 5)
    // in its row style, and the other layouts have none. Without the VAT column the last cell
    // takes the width of two columns: 12 + 12 gives 24, and 10 + 10 gives 20.
    const Case cases[] = {
        {PdfLayout::Classic, true, 0, {50, 12, 12, 12, 12}},
        {PdfLayout::Classic, false, 0, {50, 12, 12, 24}},
        {PdfLayout::Modern, true, 5, {50, 12, 12, 12, 12}},
        {PdfLayout::Modern, false, 5, {50, 12, 12, 24}},
        {PdfLayout::Compact, true, 0, {55, 10, 10, 10, 10}},
        {PdfLayout::Compact, false, 0, {55, 10, 10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.layout) + (c.payer ? " payer" : " non-payer"));
        const Laid laid =
            laidOut(invoice(), c.payer ? slovakCompany() : nonPayer(slovakCompany()), c.layout);
        // box("item") is the first item row, since every row shares the id "item".
        const auto cells = laid.children("item");
        ASSERT_EQ(cells.size(), c.widths.size());
        // Cell widths are percentages of the row's width less both horizontal paddings, so a
        // padded row does not skew the ratios.
        const double inner = laid.box("item").rect().width - 2 * c.rowPaddingX;
        for (std::size_t k = 0; k < cells.size(); ++k)
            EXPECT_NEAR(cells[k]->rect().width / inner * 100, c.widths[k], 1e-6) << k;
        // The header row must have as many cells as each item row.
        EXPECT_EQ(laid.children("items-header").size(), c.widths.size());
    }
}

// With three rows, only the second row (index 1) has a background. This matches modern's evenRow
// style, which adds a background to the plain row style, counting rows from one.
TEST(InvoicePdfTest, ModernShadesEveryEvenItemRow) {
    json inv = invoice();
    inv["items"] = json::array(
        {item("A", 1, "ks", 1, 23), item("B", 1, "ks", 1, 23), item("C", 1, "ks", 1, 23)});
    const Laid laid = laidOut(inv, slovakCompany(), PdfLayout::Modern);
    std::vector<bool> shaded;
    for (const pdf::BoxLayout& b : laid.result.boxes) {
        if (b.id == "item")
            shaded.push_back(b.node->style().values().background.has_value());
    }
    EXPECT_EQ(shaded, (std::vector<bool>{false, true, false}));
}

// ---- optional lines -----------------------------------------------------------------------

TEST(InvoicePdfTest, OptionalLines) {
    struct Case {
        std::string name;
        std::vector<PdfLayout> layouts;
        std::function<void(json& inv, json& company)> change;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Copied into a vector so each case can name either all layouts or just some.
    const std::vector<PdfLayout> all(std::begin(kLayouts), std::end(kLayouts));
    // Present texts are searched squeezed and absent texts raw. The full-record case shows that
    // country names and the client's e-mail and phone are not printed. The delivery-date cases
    // show that classic drops its line when the date is null, while modern and compact print the
    // issue date when it is empty.
    const Case cases[] = {
        {"full record",
         all,
         [](json&, json&) {},
         {"Ťažká Ľahkosť s.r.o.", "Hlavná 12", "811 01 Bratislava", "IČO: 12345678",
          "DIČ: 2021234567", "Příliš žluťoučký kůň a.s.", "Úpělná 3", "110 00 Praha",
          "IČO: 87654321", "Poznámky: Ďakujeme za objednávku.", "IBAN: SK3112000000198742637541",
          "SWIFT: TATRSKBX", "Číslo účtu: 2600000000/1100", "Spôsob platby: Bankový prevod",
          "Konzultácie 10 hod 100,50 € 23% 1 005,00 €", "Licencia 1.5 ks 153,00 € 5% 229,50 €"},
         {"Slovensko", "Česko", "kun@example.cz", "+420"}},
        {"every layout prints every tax number",
         all,
         [](json&, json&) {},
         {"IČ DPH: SK2021234567", "DIČ: CZ87654321", "IČ DPH: CZ1122334455"},
         {}},
        {"classic dates block",
         {PdfLayout::Classic},
         [](json&, json&) {},
         {"Dátum vystavenia: 01.03.2025", "Dátum splatnosti: 15.03.2025",
          "Dátum zd. plnenia: 28.02.2025"},
         {}},
        {"classic without delivery date",
         {PdfLayout::Classic},
         [](json& inv, json&) { inv["delivery_date"] = nullptr; },
         {"Dátum vystavenia: 01.03.2025"},
         {"Dátum zd. plnenia"}},
        {"header band and compact header fall back to the issue date",
         {PdfLayout::Modern, PdfLayout::Compact},
         [](json& inv, json&) { inv["delivery_date"] = ""; },
         {"Dátum vystavenia: 01.03.2025", "Dátum splatnosti: 15.03.2025",
          "Dátum zd. plnenia: 01.03.2025"},
         {}},
        {"postal code without city, city without postal code",
         all,
         [](json& inv, json& company) {
             // The company keeps its postal code but loses its city, and the client keeps its city
             // but loses its postal code. Neither half is printed for either party, so the postal
             // line appears only when both parts are present.
             company["city"] = "";
             inv["client"]["postal_code"] = nullptr;
         },
         {"Hlavná 12", "Úpělná 3"},
         {"811 01", "Bratislava", "110 00", "Praha"}},
        {"no notes", all, [](json& inv, json&) { inv["notes"] = ""; }, {}, {"Poznámky"}},
        {"no bank lines and no payment method",
         all,
         [](json& inv, json& company) {
             // An empty text, a null and a missing key are each treated as absent. The footer
             // credit must still be printed.
             company["iban"] = "";
             company["swift"] = nullptr;
             company.erase("bank_account");
             inv["payment_method"] = nullptr;
         },
         {"quillora.app"},
         {"IBAN", "SWIFT", "Číslo účtu", "Spôsob platby"}},
        {"an imported payment method is printed as stored",
         all,
         [](json& inv, json&) { inv["payment_method"] = "Bank transfer"; },
         {"Spôsob platby: Bank transfer"},
         {}},
        {"no client record",
         all,
         [](json& inv, json&) { inv.erase("client"); },
         {"Odberateľ", "Ťažká Ľahkosť s.r.o."},
         {"Příliš", "IČO: 87654321"}},
    };
    for (const Case& c : cases) {
        for (PdfLayout layout : c.layouts) {
            SCOPED_TRACE(name(layout) + ": " + c.name);
            json inv = invoice();
            json company = slovakCompany();
            // The change is applied to fresh copies on each pass, so cases and layouts do not
            // affect one another.
            c.change(inv, company);
            const Rendered r = render(inv, company, layout);
            for (const std::string& text : c.present)
                EXPECT_NE(r.text.find(squeeze(text)), std::string::npos) << text << "\n" << r.text;
            for (const std::string& text : c.absent)
                EXPECT_EQ(r.text.find(text), std::string::npos) << text << "\n" << r.text;
        }
    }
}

// Without IBAN (and so without a QR picture) the bank box of classic and modern is still drawn,
// its padding only; compact's bank block takes no room and a QR box stays at the row's right end.
TEST(InvoicePdfTest, EmptyBankBlock) {
    json company = slovakCompany();
    // A chained assignment that empties all three bank fields, so no bank line and no QR can be
    // built from them.
    company["iban"] = company["swift"] = company["bank_account"] = "";
    json inv = invoice();
    inv["payment_method"] = nullptr;
    struct Case {
        PdfLayout layout;
        bool withQr;
        double size;
    };
    // For classic and modern, 20 is the bank box's own padding on both sides; in modern's
    // paymentRow that box has padding(10), giving 10 + 10. Compact's box has no size at all.
    const Case cases[] = {{PdfLayout::Classic, false, 20},
                          {PdfLayout::Modern, false, 20},
                          {PdfLayout::Compact, false, 0},
                          {PdfLayout::Compact, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.layout) + (c.withQr ? " with QR" : ""));
        const Laid laid =
            laidOut(inv, company, c.layout,
                    c.withQr ? std::optional<Bytes>(payBySquarePicture()) : std::nullopt);
        const pdf::Rect bank = laid.box("bank").rect();
        EXPECT_NEAR(bank.width, c.size, 1e-6);
        if (!c.withQr) {
            // With a QR picture the row's height comes from the picture, so only the width is
            // checked.
            EXPECT_NEAR(bank.height, c.size, 1e-6);
        }
        EXPECT_EQ(laid.children("bank").size(), 0U);
        if (c.withQr) {
            const pdf::Rect qr = laid.box("qr").rect();
            // Compact's page padding is 30, so the QR box must end 30 points from the page's right
            // edge even though the bank block beside it is empty.
            EXPECT_NEAR(qr.x + qr.width, pdf::kA4.width - 30, 1e-6);
        }
    }
}

// ---- the PDF file -------------------------------------------------------------------------

TEST(InvoicePdfTest, A4PagesWithTheEmbeddedFontOnly) {
    for (PdfLayout layout : kLayouts) {
        SCOPED_TRACE(name(layout));
        const Rendered r = render(invoice(), slovakCompany(), layout, payBySquarePicture());
        // pdfinfo must report A4 and no Title, Author or Subject entries, so the file carries no
        // document metadata.
        const std::string info = pdfTool("pdfinfo", r.pdf);
        EXPECT_NE(info.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos)
            << info;
        EXPECT_EQ(info.find("Title:"), std::string::npos) << info;
        EXPECT_EQ(info.find("Author:"), std::string::npos) << info;
        EXPECT_EQ(info.find("Subject:"), std::string::npos) << info;

        // cairo may split the one face into a simple and a CID subset.
        std::istringstream fonts(pdfTool("pdffonts", r.pdf));
        std::string line;
        // Skips pdffonts' two header lines, the column names and the dashes, before counting font
        // rows.
        std::getline(fonts, line);
        std::getline(fonts, line);
        int rows = 0;
        // Each row must be a subset of IBM Plex Sans Regular, with a six-letter subset tag and a
        // plus sign. It must be TrueType or CID TrueType, with the embedded, subset and
        // Unicode-map columns all "yes".
        const std::regex row(
            R"(^[A-Z]{6}\+IBMPlexSans-Regular\s+(CID )?TrueType\s+\S+\s+yes\s+yes\s+yes\s.*)");
        while (std::getline(fonts, line)) {
            if (line.empty())
                continue;
            ++rows;
            EXPECT_TRUE(std::regex_match(line, row)) << line;
        }
        EXPECT_GE(rows, 1);
        EXPECT_LE(rows, 2);
    }
}

// Checks that the 276 × 300 pixel picture is drawn once, stretched over a square box. The
// effective resolution is pixels divided by the box size in inches. For an 80-point box that is
// 276 / (80/72) = 248.4 and 300 / (80/72) = 270 ppi. For compact's 60-point box it is 331.2 and
// 360.
TEST(InvoicePdfTest, QrPictureStretchedOverItsBox) {
    struct Case {
        PdfLayout layout;
        double box; // points
        double pagePadding;
    };
    const Case cases[] = {
        {PdfLayout::Classic, 80, 40}, {PdfLayout::Modern, 80, 40}, {PdfLayout::Compact, 60, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.layout));
        const Rendered r = render(invoice(), slovakCompany(), c.layout, payBySquarePicture());
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        std::istringstream list(pdfTool("pdfimages", r.pdf, {"-list"}));
        std::string line;
        int images = 0;
        while (std::getline(list, line)) {
            std::istringstream cols(line);
            std::string page, num, type;
            int width = 0, height = 0;
            cols >> page >> num >> type >> width >> height;
            // Lines whose type column is not "image", such as the header lines or a mask entry,
            // are not counted.
            if (type != "image")
                continue;
            ++images;
            EXPECT_EQ(width, 276);
            EXPECT_EQ(height, 300);
            std::string skip;
            int xppi = 0, yppi = 0;
            // Skips the seven columns from color to ID so the next two reads land on x-ppi and
            // y-ppi.
            for (int k = 0; k < 7; ++k)
                cols >> skip;
            cols >> xppi >> yppi;
            EXPECT_NEAR(xppi, 276 / (c.box / 72), 1.0);
            EXPECT_NEAR(yppi, 300 / (c.box / 72), 1.0);
        }
        EXPECT_EQ(images, 1);

        const Laid laid = laidOut(invoice(), slovakCompany(), c.layout, payBySquarePicture());
        const pdf::Rect qr = laid.box("qr").rect();
        const pdf::Rect picture = laid.box("qr-picture").rect();
        EXPECT_NEAR(qr.width, c.box, 1e-6);
        EXPECT_NEAR(qr.height, c.box, 1e-6);
        // The QR box ends at the right page padding and the bank box starts at the left one, so
        // the payment row spans the content width.
        EXPECT_NEAR(qr.x + qr.width, pdf::kA4.width - c.pagePadding, 1e-6);
        EXPECT_NEAR(picture.width, c.box, 1e-6);
        EXPECT_NEAR(picture.height, c.box, 1e-6);
        EXPECT_NEAR(laid.box("bank").rect().x, c.pagePadding, 1e-6);
    }
}

// The PDF path takes the payment picture as a drawing: every box stays where the PNG picture put
// it, the text is the same, and the printed code scans to the payload.
TEST(InvoicePdfTest, QrDrawingTakesThePicturesPlace) {
    const json company = slovakCompany();
    const InvoiceRecord invoiceRecord = parseInvoiceRecord(invoice());
    const CompanyRecord companyRecord = parseCompanyRecord(company);
    const qr::FramePicture frame =
        qr::decodeFramePicture(testing::publicFile("paybysquareframe.png")).value();
    const Bytes png =
        qr::paymentQrPng(invoiceRecord, companyRecord, "pay-by-square", frame).value();
    auto drawing = std::make_shared<const pdf::Drawing>(
        qr::paymentQrDrawing(invoiceRecord, companyRecord, "pay-by-square", frame).value());
    const std::string payload =
        qr::payBySquarePayload(qr::paymentInvoiceFromRecord(invoiceRecord).value(),
                               qr::paymentCompanyFromRecord(companyRecord).value())
            .value();

    for (const PdfLayout layout : {PdfLayout::Classic, PdfLayout::Modern, PdfLayout::Compact}) {
        SCOPED_TRACE(name(layout));
        const Laid withPng = laidOut(invoice(), company, layout, png);
        // The view is built without PNG bytes, and the drawing is then set on it directly, so the
        // document uses the drawing in the picture's place.
        auto view = invoiceViewFromRecords(invoiceRecord, companyRecord, layout, std::nullopt, "");
        ASSERT_TRUE(view);
        view.value().qrDrawing = drawing;
        const pdf::Document doc = invoiceDocument(view.value());
        const auto withDrawing = pdf::layout(doc, plexSans());
        ASSERT_TRUE(withDrawing) << withDrawing.error().message;
        // Boxes are compared by index, so both layouts must have the same number of boxes in the
        // same order. Exact float equality is required, not a tolerance.
        ASSERT_EQ(withDrawing.value().boxes.size(), withPng.result.boxes.size());
        for (std::size_t i = 0; i < withPng.result.boxes.size(); ++i) {
            const pdf::Rect& a = withPng.result.boxes[i].rect();
            const pdf::Rect& b = withDrawing.value().boxes[i].rect();
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height)
                << "box " << i << " (" << withPng.result.boxes[i].id << ") moved";
        }

        // The same render call accepts the shared drawing in place of PNG bytes.
        const auto pdf = renderInvoicePdf(invoiceRecord, companyRecord, pdfLayoutId(layout),
                                          drawing, "", plexSans());
        ASSERT_TRUE(pdf) << pdf.error().message;
        EXPECT_EQ(pdfText(pdf.value()), pdfText(render(invoice(), company, layout, png).pdf));
        const std::string images = pdfTool("pdfimages", pdf.value(), {"-list"});
        // No listed entry may be of type "image", so the code is drawn as vector content and not
        // embedded as a bitmap.
        EXPECT_FALSE(std::regex_search(images, std::regex(R"(\n *\d+ +\d+ image )"))) << images;
        // The page is rasterised and decoded with zbarimg, so the drawn code must scan back to the
        // exact payload string.
        EXPECT_EQ(quillora::testing::zbarimg(quillora::testing::pdftoppm(pdf.value(), 1, 200)),
                  payload);
    }
}

// With no QR, pdfimages -list prints only its two header lines, and the layout has no box with id
// "qr".
TEST(InvoicePdfTest, WithoutQrThereIsNoPicture) {
    for (PdfLayout layout : kLayouts) {
        SCOPED_TRACE(name(layout));
        const Rendered r = render(invoice(), slovakCompany(), layout);
        std::istringstream list(pdfTool("pdfimages", r.pdf, {"-list"}));
        std::string line;
        int lines = 0;
        while (std::getline(list, line))
            ++lines;
        EXPECT_EQ(lines, 2); // the two header lines
        EXPECT_EQ(laidOut(invoice(), slovakCompany(), layout).result.find("qr"), nullptr);
    }
}

TEST(InvoicePdfTest, BrokenQrPictureFails) {
    // Seven ASCII bytes that are not a PNG must make the render fail, with an error message that
    // mentions PNG.
    auto result =
        renderInvoicePdf(parseInvoiceRecord(invoice()), parseCompanyRecord(slovakCompany()),
                         "modern", Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'}, "", plexSans());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("PNG"), std::string::npos) << result.error().message;
}

TEST(InvoicePdfTest, LongItemListContinuesOnFurtherPages) {
    json inv = invoice();
    inv["items"] = json::array();
    // The 200 items have quantities 1 to 200 at 1,25 each. The longest description, "Položka 200"
    // (ž takes two bytes), fits easily in the 32-byte buffer.
    for (int k = 1; k <= 200; ++k) {
        char description[32];
        std::snprintf(description, sizeof description, "Položka %03d", k);
        inv["items"].push_back(item(description, k, "ks", 1.25, 23));
    }
    const std::pair<PdfLayout, double> cases[] = {
        {PdfLayout::Classic, 40}, {PdfLayout::Modern, 40}, {PdfLayout::Compact, 30}};
    for (const auto& [layout, padding] : cases) {
        SCOPED_TRACE(name(layout));
        const Rendered r = render(inv, slovakCompany(), layout);
        const std::string info = pdfTool("pdfinfo", r.pdf);
        std::smatch pages;
        ASSERT_TRUE(std::regex_search(info, pages, std::regex(R"(Pages:\s+(\d+))")));
        const int pageCount = std::stoi(pages[1]);
        EXPECT_GT(pageCount, 1);
        for (int k = 1; k <= 200; ++k) {
            char description[32];
            // Description, quantity and unit are joined as the squeezed row prints them. Each such
            // row text must appear exactly once, so no row is lost or repeated at a page break.
            std::snprintf(description, sizeof description, "Položka %03d %d ks", k, k);
            EXPECT_EQ(countOf(r.text, description), 1U) << description;
        }
        EXPECT_EQ(countOf(r.text, "Popis"), 1U); // the table header is not repeated
        EXPECT_EQ(countOf(r.text, "FAKTÚRA"), 1U);

        // Rows continue at the top of the next page's padding; the footer ends the document.
        const Laid laid = laidOut(inv, slovakCompany(), layout);
        EXPECT_EQ(laid.result.pageCount, pageCount);
        // Pages are numbered from zero, so page() == 1 is the second page. The smallest y of its
        // item rows must equal the page padding.
        double firstOnPage2 = 1e9;
        for (const pdf::BoxLayout& b : laid.result.boxes) {
            if (b.id == "item" && b.page() == 1)
                firstOnPage2 = std::min(firstOnPage2, b.rect().y);
        }
        EXPECT_NEAR(firstOnPage2, padding, 1e-6);
        // The footer must sit on the last page and the table header only on the first.
        EXPECT_EQ(laid.box("footer").page(), pageCount - 1);
        EXPECT_EQ(laid.box("items-header").page(), 0);
    }
}

// ---- figures ------------------------------------------------------------------------------

bool hasDigit(const std::string& text) {
    return text.find_first_of("0123456789") != std::string::npos;
}

// Expects the figure of a cell whole: on one line, or the number on one and the currency on the
// next, and no line wider than the cell. Answers whether it took the second line.
bool expectWholeFigure(const pdf::BoxLayout& cell) {
    const std::string& text = cell.node->text();
    SCOPED_TRACE(text);
    EXPECT_GE(cell.lines.size(), 1U);
    EXPECT_LE(cell.lines.size(), 2U);
    for (const pdf::TextLine& line : cell.lines)
        EXPECT_LE(line.rect.width, cell.rect().width + 1e-6);
    if (cell.lines.size() == 1) {
        EXPECT_EQ(cell.lines[0].text, text);
    } else if (cell.lines.size() == 2) {
        // Rejoining the two lines with a no-break space must give back the whole cell text. This
        // proves the break fell at the space between number and currency.
        EXPECT_EQ(cell.lines[0].text + kNbsp + cell.lines[1].text, text);
        EXPECT_FALSE(hasDigit(cell.lines[1].text));
        return true;
    }
    return false;
}

// An amount is never broken inside its number, whatever the currency, magnitude, layout and
// language: it stands on one line, or the number on one and the currency on the next, and no line
// is wider than its cell (a number wider than the cell is set smaller). Amounts like
// "1 003,68 USD" used to print as "1 003,68 US" / "D", and "1 234 567,89 €" as "1 234 567,8" /
// "9 €".
TEST(InvoicePdfTest, AmountsNeverBreakInsideTheNumber) {
    // Seven items, one per magnitude, at quantity 1 and 23%. With a payer, each row has four
    // figure cells after the description. The totals add three amounts: subtotal, the single 23%
    // VAT row and total. That gives 7 × 4 + 3 = 31.
    const double magnitudes[] = {1, 12.34, 1003.68, 12345.67, 370370.37, 1234567.89, 99999999.99};
    int split = 0;
    for (PdfLayout layout : kLayouts) {
        for (const char* locale : {"sk", "cz"}) {
            for (const char* language : {"sk", "cz", "en"}) {
                // 3 layouts × 2 locales × 3 languages × 6 currencies, 108 layouts in all.
                for (const char* currency : {"EUR", "CZK", "USD", "GBP", "CHF", "HUF"}) {
                    SCOPED_TRACE(name(layout) + " " + locale + " " + language + " " + currency);
                    json company = slovakCompany();
                    company["locale"] = locale;
                    json inv = invoice();
                    inv["currency"] = currency;
                    inv["items"] = json::array();
                    for (double amount : magnitudes)
                        inv["items"].push_back(item("Služba", 1, "ks", amount, 23));
                    // The stored totals are set to the largest magnitude so that the totals block
                    // must also fit the widest amount.
                    inv["subtotal"] = inv["total"] = 99999999.99;
                    const Laid laid = laidOut(inv, company, layout, std::nullopt, language);

                    // Every cell of an item row but the description, and every totals amount.
                    std::vector<const pdf::BoxLayout*> figures;
                    for (const pdf::BoxLayout& b : laid.result.boxes) {
                        if (b.id == "item") {
                            const auto cells = laid.children(b);
                            // begin() + 1 skips the description cell, which is free text and
                            // allowed to wrap.
                            figures.insert(figures.end(), cells.begin() + 1, cells.end());
                        }
                    }
                    for (const pdf::BoxLayout* row : laid.children("totals"))
                        figures.push_back(laid.children(*row).back());
                    ASSERT_EQ(figures.size(), 7U * 4 + 3);

                    for (const pdf::BoxLayout* cell : figures)
                        split += expectWholeFigure(*cell);
                }
            }
        }
    }
    // At least one of the 108 × 31 cells must have used the split form, so the two-line path is
    // actually exercised.
    EXPECT_GT(split, 0); // the table reaches amounts that need the second line
}

// The width of a text set on one line at `size` points.
double naturalWidth(const std::string& text, double size) {
    pdf::Document doc;
    doc.pageSize = pdf::kA4;
    doc.content.push_back(pdf::Node::text(pdf::Style().fontSize(size), text).id("t"));
    const auto laid = pdf::layout(doc, plexSans());
    if (!laid)
        throw std::runtime_error(laid.error().message);
    return laid.value().find("t")->lines.at(0).rect.width;
}

// A unit price keeps up to six decimals, and the price column holds each whole in every layout:
// at the item rows' type size up to six decimals in the hundreds or three in the thousands, set
// smaller, as any figure wider than its cell, beyond.
TEST(InvoicePdfTest, SixDecimalUnitPricesFitTheirColumn) {
    struct Price {
        double value;
        std::string eur; // the sk text in EUR
        bool ownSize;    // at the item rows' type size in every layout and currency
    };
    // ownSize marks prices whose text fits the unit-price column at the item rows' own type size.
    // The other prices must be set smaller than that.
    const Price prices[] = {
        {0.123456, "0,123456 €", true},         {1.0793, "1,0793 €", true},
        {166.906123, "166,906123 €", true},     {1602.195, "1 602,195 €", true},
        {1602.195001, "1 602,195001 €", false}, {99999.999999, "99 999,999999 €", false}};
    for (PdfLayout layout : kLayouts) {
        for (const char* currency : {"EUR", "CZK", "USD"}) {
            for (const bool payer : {true, false}) {
                SCOPED_TRACE(name(layout) + " " + currency + (payer ? " payer" : " non-payer"));
                json inv = invoice();
                inv["currency"] = currency;
                inv["items"] = json::array();
                for (const Price& price : prices)
                    inv["items"].push_back(item("Služba", 1, "ks", price.value, 23));
                const Laid laid =
                    laidOut(inv, payer ? slovakCompany() : nonPayer(slovakCompany()), layout);
                std::size_t k = 0;
                for (const pdf::BoxLayout& row : laid.result.boxes) {
                    if (row.id != "item")
                        continue;
                    const auto cells = laid.children(row);
                    // Cells are description, quantity and unit price, so index 2 is the price
                    // column.
                    const pdf::BoxLayout& price = *cells[2];
                    SCOPED_TRACE(price.node->text());
                    // The expected texts are the Slovak forms in EUR, so they are compared only
                    // for that currency. The other currencies are checked for fit alone.
                    if (std::string(currency) == "EUR") {
                        EXPECT_EQ(price.node->text(), nb(prices[k].eur));
                    }
                    expectWholeFigure(price);
                    // Item rows use 10 points in classic and modern and 9 in compact. Their
                    // natural width at that size is the reference for "set smaller".
                    const double rowSize = layout == PdfLayout::Compact ? 9 : 10;
                    const double own = naturalWidth(price.lines.at(0).text, rowSize);
                    if (prices[k].ownSize) {
                        EXPECT_NEAR(price.lines[0].rect.width, own, 1e-6);
                    } else {
                        EXPECT_LT(price.lines[0].rect.width, own);
                    }
                    ++k;
                }
                // Counts the item rows seen, so all six prices must have produced a row, in order.
                EXPECT_EQ(k, std::size(prices));
            }
        }
    }
}

// The reported amounts read back from the PDF: each number and currency stay one phrase.
TEST(InvoicePdfTest, ReportedAmountsPrintWhole) {
    // Each item has quantity 1, so its amount appears as both the unit price and the line total.
    // The stored totals of the default record stay unchanged, which is why the count of two holds.
    json inv = invoice();
    inv["currency"] = "USD";
    inv["items"] = json::array({item("Služba", 1, "ks", 1003.68, 23)});
    json euro = invoice();
    euro["items"] = json::array(
        {item("Licencia", 1, "ks", 1234567.89, 23), item("Práca", 1, "ks", 370370.37, 23)});
    for (PdfLayout layout : kLayouts) {
        SCOPED_TRACE(name(layout));
        const std::string usd = render(inv, slovakCompany(), layout).text;
        EXPECT_EQ(countOf(usd, "1 003,68 USD"), 2U) << usd; // unit price and line total
        const std::string eur = render(euro, slovakCompany(), layout).text;
        EXPECT_EQ(countOf(eur, "1 234 567,89 €"), 2U) << eur;
        EXPECT_EQ(countOf(eur, "370 370,37 €"), 2U) << eur;
    }
}

// ---- pages -------------------------------------------------------------------------------

double pagePadding(PdfLayout layout) {
    // The document padding of each layout: 40, as in modern's padding(40), and 30 for compact.
    return layout == PdfLayout::Compact ? 30 : 40;
}

// Returns the page count as pdfinfo prints it, or an empty string when no Pages line is found.
std::string pageCount(const Bytes& pdf) {
    std::smatch pages;
    const std::string info = pdfTool("pdfinfo", pdf);
    return std::regex_search(info, pages, std::regex(R"(Pages:\s+(\d+))")) ? pages[1].str() : "";
}

// A short invoice is one page: up to three items (each with its own VAT rate, so a payer gets as
// many VAT rows), payer or not, with no note or a note of one or two lines, with every party,
// bank and QR line, in every layout and language. The modern layout used to push its footer onto
// a second page for 2 items with two rates and a one-line note.
TEST(InvoicePdfTest, ShortInvoicesFitOnOnePage) {
    // The three items have three different rates, so a payer with all three gets three VAT rows.
    // In all, 3 layouts × 3 languages × 3 item counts × payer or not × 3 notes gives 162 laid-out
    // invoices.
    const json items =
        json::array({item("Konzultácie", 10, "hod", 100.5, 23), item("Licencia", 1.5, "ks", 153, 5),
                     item("Hosting", 1, "mes", 9.9, 0)});
    const std::string notes[] = {
        "", "Ďakujeme za objednávku.",
        "Ďakujeme za objednávku.\nTovar zostáva majetkom dodávateľa do úplného zaplatenia."};
    for (PdfLayout layout : kLayouts) {
        for (const char* language : {"sk", "cz", "en"}) {
            for (std::size_t count = 1; count <= 3; ++count) {
                for (const bool payer : {true, false}) {
                    for (const std::string& note : notes) {
                        // The note's line count is its newline count plus one when the note is
                        // non-empty: 0, 1 and 2 for the three notes.
                        SCOPED_TRACE(name(layout) + " " + language + " items " +
                                     std::to_string(count) + (payer ? " payer" : " non-payer") +
                                     " note lines " +
                                     std::to_string(countOf(note, "\n") + !note.empty()));
                        json inv = invoice();
                        inv["items"] = json::array();
                        for (std::size_t k = 0; k < count; ++k)
                            inv["items"].push_back(items[k]);
                        inv["notes"] = note;
                        const json company = payer ? slovakCompany() : nonPayer(slovakCompany());
                        const Laid laid =
                            laidOut(inv, company, layout, payBySquarePicture(), language);
                        EXPECT_EQ(laid.result.pageCount, 1);
                        const pdf::Rect footer = laid.box("footer").rect();
                        // Besides fitting on one page, the footer's bottom edge must stay within
                        // the bottom page padding.
                        EXPECT_LE(footer.y + footer.height, pdf::kA4.height - pagePadding(layout));
                    }
                }
            }
        }
    }
    // The case as it was reported, read back from the PDF.
    json inv = invoice();
    // Two items with two rates and no QR override, checked through the rendered file's page count.
    inv["items"] = json::array({items[0], items[1]});
    for (PdfLayout layout : kLayouts) {
        SCOPED_TRACE(name(layout));
        EXPECT_EQ(pageCount(render(inv, slovakCompany(), layout, payBySquarePicture()).pdf), "1");
    }
}

// Longer invoices continue on further pages without tearing a block apart: the totals block
// (subtotal, VAT rows, total) stays whole, the notes heading stays with the first line of the
// notes, and a block that opens a continuation page starts at the top of its padding. A 30-item
// compact invoice used to open page 2 with the last VAT row and the grand total.
TEST(InvoicePdfTest, BlocksAreNotTornAcrossPages) {
    // Rates cycle through 23, 5 and 0 by item index, so every size above two items has all three
    // VAT rows. Each of the 46 sizes from 15 to 60 items, with a four-line note, is laid out in
    // each layout.
    const double rates[] = {23, 5, 0};
    for (PdfLayout layout : kLayouts) {
        for (int count = 15; count <= 60; ++count) {
            SCOPED_TRACE(name(layout) + " items " + std::to_string(count));
            json inv = invoice();
            inv["items"] = json::array();
            for (int k = 0; k < count; ++k) {
                inv["items"].push_back(
                    item("Položka " + std::to_string(k + 1), k + 1, "ks", 12.5, rates[k % 3]));
            }
            inv["notes"] = "Prvý riadok\nDruhý riadok\nTretí riadok\nŠtvrtý riadok";
            const Laid laid = laidOut(inv, slovakCompany(), layout, payBySquarePicture());

            // A single fragment means the totals box was placed whole on one page.
            EXPECT_EQ(laid.box("totals").fragments.size(), 1U);
            // The notes heading must share a page with the first line of the notes text.
            EXPECT_EQ(laid.box("notes-title").page(), laid.box("notes-text").lines.front().page);

            int lastPage = 0;
            // Visits top-level blocks in document order. A block that starts on a later page than
            // the previous block's last fragment must begin exactly at the page padding.
            for (const pdf::Node& block : laid.doc->content) {
                for (const pdf::BoxLayout& b : laid.result.boxes) {
                    if (b.node != &block)
                        continue;
                    if (b.page() > lastPage) {
                        SCOPED_TRACE(b.id);
                        EXPECT_NEAR(b.rect().y, pagePadding(layout), 1e-6);
                    }
                    // The last fragment's page, not the first, so a block that itself spans pages
                    // moves the reference forward.
                    lastPage = b.fragments.back().page;
                }
            }
        }
    }
    // Read back: the page of the subtotal holds the VAT rows and the total too.
    json inv = invoice();
    inv["items"] = json::array();
    for (int k = 0; k < 30; ++k) {
        inv["items"].push_back(
            item("Položka " + std::to_string(k + 1), k + 1, "ks", 12.5, rates[k % 3]));
    }
    // With 30 items the compact layout reaches a second page. The stored total of the default
    // record, 1 477,13 €, is still printed because stored totals are printed as stored.
    const std::string text = pdfText(render(inv, slovakCompany(), PdfLayout::Compact).pdf);
    std::vector<std::string> pages;
    // The text is split at form feeds, which separate pages in pdftotext output. std::min turns
    // npos into the text's end, and a trailing form feed adds no empty page.
    for (std::size_t from = 0, end = 0; from < text.size(); from = end + 1) {
        end = std::min(text.find('\f', from), text.size());
        pages.push_back(squeeze(text.substr(from, end - from)));
    }
    ASSERT_GT(pages.size(), 1U);
    // Only the page that holds the subtotal is checked; it must also hold all three VAT rows and
    // the grand total.
    for (const std::string& page : pages) {
        if (page.find("Medzisúčet") == std::string::npos)
            continue;
        for (const char* row : {"DPH 23%:", "DPH 5%:", "DPH 0%:", "Spolu: 1 477,13 €"})
            EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
    }
}

// ---- tax numbers --------------------------------------------------------------------------

// The lines of a party block that name a tax number, in order.
std::vector<std::string> taxLines(const Laid& laid, const std::string& party) {
    std::vector<std::string> out;
    for (const pdf::BoxLayout* child : laid.children(party)) {
        const std::string& text = child->node->text();
        if (text.starts_with("IČO: ") || text.starts_with("DIČ: ") || text.starts_with("IČ DPH: "))
            out.push_back(text);
    }
    return out;
}

// A tax document names each VAT number either party has, in every layout. The compact layout
// used to leave out the company's IČ DPH and the client's DIČ and IČ DPH, and a Slovak or Czech
// accountant returns such an invoice.
TEST(InvoicePdfTest, EveryLayoutPrintsThePartiesTaxNumbers) {
    struct Case {
        std::string name;
        json company, client; // overrides
        std::vector<std::string> companyLines, clientLines;
    };
    // An empty ic_dph and a missing ic_dph key both leave that line out. A client without details
    // yields no tax lines at all.
    const Case cases[] = {
        {"Slovak payers",
         {{"ico", "12345678"}, {"dic", "2021234567"}, {"ic_dph", "SK2021234567"}},
         {{"ico", "87654321"}, {"dic", "2087654321"}, {"ic_dph", "SK2087654321"}},
         {"IČO: 12345678", "DIČ: 2021234567", "IČ DPH: SK2021234567"},
         {"IČO: 87654321", "DIČ: 2087654321", "IČ DPH: SK2087654321"}},
        {"Czech payers, who have a DIČ only",
         {{"locale", "cz"}, {"ico", "27082440"}, {"dic", "CZ27082440"}, {"ic_dph", ""}},
         {{"ico", "87654321"}, {"dic", "CZ87654321"}, {"ic_dph", quillora::testing::absent()}},
         {"IČO: 27082440", "DIČ: CZ27082440"},
         {"IČO: 87654321", "DIČ: CZ87654321"}},
        {"a client with no numbers",
         {{"dic", "2021234567"}, {"ic_dph", "SK2021234567"}},
         quillora::testing::withoutPartyDetails(),
         {"IČO: 12345678", "DIČ: 2021234567", "IČ DPH: SK2021234567"},
         {}},
    };
    for (PdfLayout layout : kLayouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name(layout) + ": " + c.name);
            const json company = quillora::testing::withOverrides(slovakCompany(), c.company);
            json inv = invoice();
            inv["client"] = quillora::testing::withOverrides(inv["client"], c.client);
            const Laid laid = laidOut(inv, company, layout);
            EXPECT_EQ(taxLines(laid, "company"), c.companyLines);
            EXPECT_EQ(taxLines(laid, "client"), c.clientLines);
        }
    }
}

// ---- an imported invoice ------------------------------------------------------------------

// An invoice as the ISDOC import stores it: prices of three to five decimals, the line totals the
// document rounded (261 × 1602.195 is 418172.89499… in binary; the document says 418 172,90), the
// document's VAT rows rounded line by line (84 480,17 at 20 %, where the lines give 84 480,16) and
// its settlement: `payable` left to pay after advances.
json importedInvoice(double payable = 0) {
    auto line = [](const std::string& description, double quantity, const std::string& unit,
                   double price, double rate, double total) {
        return json{{"description", description}, {"quantity", quantity}, {"unit", unit},
                    {"unit_price", price},        {"vat_rate", rate},     {"line_total", total}};
    };
    json inv = invoice();
    inv["items"] = json::array({line("Oceľový nosník", 261, "ks", 1602.195, 20, 418172.9),
                                line("Skrutky", 1000, "ks", 0.21837, 20, 218.37),
                                line("Kábel", 3600, "m", 1.0793, 20, 3885.48),
                                line("Tesnenie", 7, "ks", 17.7257, 20, 124.08),
                                line("Príručka", 1, "ks", 4009.56, 10, 4009.56)});
    inv["subtotal"] = 426410.39;
    inv["vat_amount"] = 84881.13;
    inv["total"] = 511291.52;
    const json rows = json::array({{{"taxable_amount", 422400.83},
                                    {"tax_amount", 84480.17},
                                    {"tax_inclusive_amount", 506881.00},
                                    {"rate", 20}},
                                   {{"taxable_amount", 4009.56},
                                    {"tax_amount", 400.96},
                                    {"tax_inclusive_amount", 4410.52},
                                    {"rate", 10}}});
    // Claimed is total minus payable. With payable 11291.52 it is 500 000,00, with the default 0
    // the advances cover everything, and with the full total nothing was claimed.
    const json settlement = {{"tax_inclusive_amount", 511291.52},
                             {"already_claimed_tax_inclusive_amount", 511291.52 - payable},
                             {"payable_rounding_amount", 0},
                             {"payable_amount", payable}};
    inv["isdoc_meta"] = json{{"tax", {{"subtotals", rows}}}, {"settlement", settlement}}.dump();
    return inv;
}

// An imported invoice prints the document's own figures while its lines are the document's: the
// unit prices with their decimals, the stored line totals, the document's VAT rows and, under the
// total, the advances deducted and the amount due. Edited, or typed here, it prints the computed
// rows and no settlement.
TEST(InvoicePdfTest, AnImportedInvoicePrintsItsDocumentsFigures) {
    json edited = importedInvoice();
    // Quantity 8 at 17,7257 gives 141,8056, stored as 141,81. The subtotal becomes 426 410,39 −
    // 124,08 + 141,81 = 426 428,12. The 20% base of 422 418,56 then gives VAT 84 483,71, which the
    // case expects in place of the document's row.
    edited["items"][3]["quantity"] = 8;
    edited["items"][3]["line_total"] = 141.81;
    edited["subtotal"] = 426428.12;
    edited["vat_amount"] = 84884.67;
    edited["total"] = 511312.79;
    json unstated = importedInvoice();
    unstated.erase("isdoc_meta");
    struct Case {
        std::string name;
        json invoice;
        std::vector<std::string> present, absent;
    };
    // The item rows as the document states them, then `more`. pdftotext may join the first line's
    // rate and wide total without a blank.
    auto documentLines = [](std::vector<std::string> more) {
        // Puts the five document item rows before the case's own texts. The first row is split
        // after its rate because its total may run straight into the next row in the extracted
        // text.
        more.insert(more.begin(),
                    {"Oceľový nosník 261 ks 1 602,195 € 20%",
                     "418 172,90 € Skrutky 1000 ks 0,21837 € 20% 218,37 €",
                     "Kábel 3600 m 1,0793 € 20% 3 885,48 €", "Tesnenie 7 ks 17,7257 € 20% 124,08 €",
                     "Príručka 1 ks 4 009,56 € 10% 4 009,56 €"});
        return more;
    };
    // The absent texts show what the document's figures replace. 84 480,16 is the VAT computed
    // from the lines, 418 172,89 the recomputed line total, and 1,08 € and 0,22 € the two-decimal
    // unit prices. When payable equals the total, no settlement is printed and the notes follow
    // the total.
    const Case cases[] = {
        {"advances paid it all",
         importedInvoice(),
         documentLines(
             {"Medzisúčet: 426 410,39 € DPH 20%: 84 480,17 € DPH 10%: 400,96 € Spolu: 511 291,52 € "
              "Uhradené zálohami: 511 291,52 € K úhrade: 0,00 €"}),
         {"84 480,16", "418 172,89", "1,08 €", "0,22 €"}},
        {"an advance deducted",
         importedInvoice(11291.52),
         {"Spolu: 511 291,52 € Uhradené zálohami: 500 000,00 € K úhrade: 11 291,52 €"},
         {}},
        {"nothing deducted",
         importedInvoice(511291.52),
         documentLines({"DPH 20%: 84 480,17 € DPH 10%: 400,96 € Spolu: 511 291,52 € Poznámky"}),
         {"Uhradené zálohami", "K úhrade"}},
        {"a line edited after the import",
         edited,
         {"DPH 20%: 84 483,71 € DPH 10%: 400,96 € Spolu: 511 312,79 €",
          "Tesnenie 8 ks 17,7257 € 20% 141,81 €"},
         {"84 480,17", "Uhradené zálohami", "K úhrade"}},
        {"the same lines without the document's statement",
         unstated,
         documentLines({"DPH 20%: 84 480,16 € DPH 10%: 400,96 € Spolu: 511 291,52 €"}),
         {"84 480,17", "Uhradené zálohami", "K úhrade"}},
        {"typed here",
         invoice(),
         {"Konzultácie 10 hod 100,50 € 23% 1 005,00 €",
          "Medzisúčet: 1 234,50 € DPH 23%: 231,15 € DPH 5%: 11,48 € Spolu: 1 477,13 € "
          "Poznámky"},
         {"Uhradené zálohami", "K úhrade"}},
    };
    for (PdfLayout layout : kLayouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name(layout) + ": " + c.name);
            const Rendered r = render(c.invoice, slovakCompany(), layout);
            for (const std::string& text : c.present)
                EXPECT_NE(r.text.find(squeeze(text)), std::string::npos) << text << "\n" << r.text;
            for (const std::string& text : c.absent)
                EXPECT_EQ(r.text.find(text), std::string::npos) << text << "\n" << r.text;
        }
    }
}

// The settlement's labels in every layout and label language, under the total.
TEST(InvoicePdfTest, SettlementLabels) {
    // The expected settlement labels by language, checked both in the label tables and in the
    // rendered text.
    const std::map<std::string, std::pair<std::string, std::string>> labels = {
        {"sk", {"Uhradené zálohami", "K úhrade"}},
        {"cz", {"Zaplaceno zálohami", "K úhradě"}},
        {"en", {"Paid in advance", "Amount due"}}};
    for (PdfLayout layout : kLayouts) {
        for (const auto& [language, settlement] : labels) {
            SCOPED_TRACE(name(layout) + " " + language);
            const auto table = pdfLabels(layout, language);
            ASSERT_TRUE(table.has_value());
            EXPECT_EQ(table->paidInAdvance, settlement.first);
            EXPECT_EQ(table->amountDue, settlement.second);
            const Rendered r =
                render(importedInvoice(11291.52), slovakCompany(), layout, {}, language);
            // Index 10 is the total label, which differs by layout for Czech, so the expected line
            // is built from the layout's own table.
            const std::string total = expectedLabels(layout, language)[10];
            EXPECT_NE(r.text.find(total + ": 511 291,52 € " + settlement.first + ": 500 000,00 € " +
                                  settlement.second + ": 11 291,52 €"),
                      std::string::npos)
                << r.text;
        }
    }
}

// ---- hostile and malformed input ----------------------------------------------------------

TEST(InvoicePdfTest, HostileTextRenders) {
    // Markup, quoting and PDF syntax characters must print as plain text in every layout.
    const std::string markup = "\"Quotes\" 'single' <b>bold</b> & &amp; </Text> %PDF ) ( \\";
    json inv = invoice();
    // The items add emoji and right-to-left scripts, control characters, a 600-letter word,
    // invalid UTF-8 bytes and noncharacters. Each must render without failing the whole document.
    inv["items"] = json::array(
        {item(markup, 1, "ks", 1, 23),
         item("Emoji 🧾💶 and RTL שלום עולם مرحبا", 1, "ks", 1, 23),
         item("bell\u0007ring\u001b[31m esc", 1, "<unit>", 1, 23),
         item(std::string(600, 'W'), 1, "ks", 1, 23), item("broken \xff\xfe utf8", 1, "ks", 1, 23),
         item("pasted \uFFFE\uFFFF\U0010FFFF\uFDD0 noncharacters", 1, "ks", 1, 23)});
    inv["notes"] = "line one\nline two\r\n\t<script>alert(1)</script>";
    inv["client"]["name"] = "Client \"<i>\" & Co";
    inv["client"]["address"] = "Street \uFFFF 1";
    inv["invoice_number"] = "INV/<0042>";
    for (PdfLayout layout : kLayouts) {
        SCOPED_TRACE(name(layout));
        const Rendered r = render(inv, slovakCompany(), layout);
        ASSERT_FALSE(r.pdf.empty());
        for (const std::string& text :
             {squeeze(markup), std::string("<script>alert(1)</script>"),
              std::string("Client \"<i>\" & Co"), std::string("INV/<0042>"),
              std::string("bellring"), std::string("1 <unit>"), std::string("line one line two"),
              std::string("noncharacters")})
            EXPECT_NE(r.text.find(text), std::string::npos) << text << "\n" << r.text;
        // "bellring" expected with no bell byte shows that control characters are dropped from the
        // text.
        EXPECT_EQ(r.text.find('\x07'), std::string::npos);
        // The word wider than its cell is broken, not cut.
        EXPECT_EQ(countOf(r.text, "W") - countOf(r.text, "SWIFT"), 600U);
    }
}

// The view's values by name, for tables that pin a few of them: the parties as
// "company.name", "client.ico"...; the item rows and VAT rows one per line, cells joined by " | ".
std::map<std::string, std::string> viewValues(const InvoiceView& v) {
    std::map<std::string, std::string> out{{"invoiceNumber", v.invoiceNumber},
                                           {"issueDate", v.issueDate},
                                           {"dueDate", v.dueDate},
                                           {"deliveryDate", v.deliveryDate},
                                           {"vatPayer", v.vatPayer ? "yes" : "no"},
                                           {"subtotal", v.subtotal},
                                           {"total", v.total},
                                           {"notes", v.notes},
                                           {"iban", v.iban},
                                           {"paymentMethod", v.paymentMethod},
                                           {"items", ""},
                                           {"vatRows", ""}};
    // Both parties go through the same five fields under their own prefix.
    for (const auto& [prefix, party] :
         {std::pair{"company.", &v.company}, {"client.", &v.client}}) {
        const std::string p = prefix;
        out[p + "name"] = party->name;
        out[p + "address"] = party->address;
        out[p + "postalCity"] = party->postalCity;
        out[p + "ico"] = party->ico;
        out[p + "dic"] = party->dic;
    }
    for (const ItemRowView& row : v.items) {
        out["items"] += row.description + " | " + row.quantity + " | " + row.unitPrice + " | " +
                        row.vatRate + " | " + row.lineTotal + "\n";
    }
    for (const VatRowView& row : v.vatRows)
        out["vatRows"] += row.rate + " | " + row.amount + "\n";
    return out;
}

// Records with missing or wrong-typed fields never make the view fail: each value falls back to
// what the page would show.
TEST(InvoiceViewTest, MalformedRecordsAreReadLeniently) {
    struct Case {
        std::string name;
        std::function<void(json& inv, json& company)> change;
        std::map<std::string, std::string> want;
        std::string language = "";
    };
    // The cases show how the view reads malformed records. Text numbers are parsed, and " 23 " is
    // trimmed. Unparseable, infinite or NaN texts print as stored. Booleans and objects become
    // empty. A missing payer flag means a payer, while null or "0" means a non-payer. A missing
    // currency prints €, and an unknown code prints as given.
    const Case cases[] = {
        {"invoice is not an object",
         [](json& inv, json&) {
             inv = json::array({1, 2});
         },
         {{"company.name", "Ťažká Ľahkosť s.r.o."},
          {"client.name", ""},
          {"invoiceNumber", ""},
          {"items", ""},
          {"vatRows", ""},
          {"subtotal", ""},
          {"total", ""}}},
        {"company is not an object",
         [](json&, json& company) { company = "oops"; },
         {{"company.name", ""},
          {"iban", ""},
          {"client.name", "Příliš žluťoučký kůň a.s."},
          {"vatPayer", "yes"},
          {"vatRows", "23 | " + nb("231,15 €") + "\n5 | " + nb("11,48 €") + "\n"}},
         "sk"},
        {"items not an array",
         [](json& inv, json&) { inv["items"] = "many"; },
         {{"items", ""}, {"vatRows", ""}}},
        {"items of other types are skipped",
         [](json& inv, json&) {
             // Only the valid item remains. Its VAT is 2 × 3 × 0,23 = 1,38.
             inv["items"] = json::array({1, nullptr, "x", item("Valid", 2, "ks", 3, 23)});
         },
         {{"items", "Valid | 2 ks | " + nb("3,00 €") + " | 23% | " + nb("6,00 €") + "\n"},
          {"vatRows", "23 | " + nb("1,38 €") + "\n"}}},
        {"numbers as text",
         [](json& inv, json&) {
             inv["items"] = json::array({{{"description", "Text numbers"},
                                          {"quantity", "2"},
                                          {"unit", "ks"},
                                          {"unit_price", "10.5"},
                                          {"vat_rate", " 23 "},
                                          {"line_total", "21"}}});
             // The stored line total 21 gives VAT 21 × 0,23 = 4,83.
             inv["subtotal"] = "21";
         },
         {{"items", "Text numbers | 2 ks | " + nb("10,50 €") + " | 23% | " + nb("21,00 €") + "\n"},
          {"subtotal", nb("21,00 €")},
          {"vatRows", "23 | " + nb("4,83 €") + "\n"}}},
        {"text that is no number is shown as stored",
         [](json& inv, json&) {
             inv["items"] = json::array({{{"description", "Odd"},
                                          {"quantity", "a lot"},
                                          {"unit_price", true},
                                          {"vat_rate", "high"},
                                          {"line_total", {{"x", 1}}}}});
             inv["total"] = "n/a";
         },
         {{"items", "Odd | a lot |  | high | \n"}, {"vatRows", ""}, {"total", "n/a"}}},
        {"texts of no finite number are shown as stored",
         [](json& inv, json&) {
             inv["items"] = json::array({{{"description", "Odd"},
                                          {"quantity", 1},
                                          {"unit_price", "Infinity"},
                                          {"vat_rate", "NaN"},
                                          {"line_total", "-Infinity"}}});
             inv["total"] = "NaN";
         },
         {{"items", "Odd | 1 | Infinity | NaN | -Infinity\n"}, {"vatRows", ""}, {"total", "NaN"}}},
        {"a line without a total that is a number: quantity × price, rounded once",
         [](json& inv, json&) {
             // With no numeric line total, the line is quantity × price rounded once. 3 × 0.1
             // gives 0,30. 2 × 1.005 gives 2,01 from the unrounded product, while the price itself
             // keeps its three decimals as 1,005 €.
             inv["items"] = json::array({{{"description", "None"},
                                          {"quantity", 3},
                                          {"unit", "ks"},
                                          {"unit_price", 0.1},
                                          {"vat_rate", 23}},
                                         {{"description", "Text"},
                                          {"quantity", 2},
                                          {"unit_price", "1.005"},
                                          {"vat_rate", 23},
                                          {"line_total", "n/a"}}});
         },
         {{"items", "None | 3 ks | " + nb("0,10 €") + " | 23% | " + nb("0,30 €") + "\nText | 2 | " +
                        nb("1,005 €") + " | 23% | " + nb("2,01 €") + "\n"}}},
        {"numbers in text fields show as text",
         [](json& inv, json& company) {
             company["name"] = 12345;
             inv["client"]["ico"] = 87654321;
             inv["invoice_number"] = 42.5;
         },
         {{"company.name", "12345"}, {"client.ico", "87654321"}, {"invoiceNumber", "42.5"}}},
        {"booleans and objects in text fields are left out",
         [](json& inv, json& company) {
             company["address"] = true;
             company["city"] = json::object({{"a", 1}});
             inv["notes"] = json::array({"x"});
             inv["client"] = "not a client";
         },
         {{"company.address", ""},
          {"company.postalCity", ""},
          {"company.ico", "12345678"},
          {"notes", ""},
          {"client.name", ""},
          {"client.ico", ""}}},
        {"VAT payer flag as stored text 0",
         [](json&, json& company) { company["is_vat_payer"] = "0"; },
         {{"vatPayer", "no"}, {"vatRows", ""}}},
        {"VAT payer flag as stored number 1",
         [](json&, json& company) { company["is_vat_payer"] = 1; },
         {{"vatPayer", "yes"}}},
        {"VAT payer flag NULL",
         [](json&, json& company) { company["is_vat_payer"] = nullptr; },
         {{"vatPayer", "no"}, {"vatRows", ""}}},
        {"VAT payer flag missing",
         [](json&, json& company) { company.erase("is_vat_payer"); },
         {{"vatPayer", "yes"}}},
        {"currency missing",
         [](json& inv, json&) { inv.erase("currency"); },
         {{"subtotal", nb("1 234,50 €")}}},
        {"currency malformed",
         [](json& inv, json&) { inv["currency"] = "euro"; },
         {{"subtotal", nb("1 234,50 euro")}}},
        {"dates that are no dates are shown as stored",
         [](json& inv, json&) {
             // The unparseable date is shown as stored and the null date as empty. The untouched
             // delivery date is still formatted day, month, year.
             inv["issue_date"] = "yesterday";
             inv["due_date"] = nullptr;
         },
         {{"issueDate", "yesterday"}, {"dueDate", ""}, {"deliveryDate", "28.02.2025"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json inv = invoice();
        json company = slovakCompany();
        c.change(inv, company);
        const auto view =
            invoiceViewFromRecords(parseInvoiceRecord(inv), parseCompanyRecord(company),
                                   PdfLayout::Classic, std::nullopt, c.language);
        ASSERT_TRUE(view.ok()) << view.error().message;
        const auto values = viewValues(view.value());
        for (const auto& [key, want] : c.want)
            EXPECT_EQ(values.at(key), want) << key;
    }
}

// One record with many faults at once still renders in every layout, and what the view made of
// it is what the PDF shows.
TEST(InvoicePdfTest, MalformedRecordRendersInEveryLayout) {
    json inv = invoice();
    json company = slovakCompany();
    // The number 1 is skipped as an item. The row's line total is an object, so it is computed as
    // 2 × 10,5 = 21,00 with 23% VAT of 4,83. The payer flag "1" keeps the VAT row, and "euro"
    // prints as the currency.
    inv["items"] = json::array({1,
                                {{"description", "Text numbers"},
                                 {"quantity", "2"},
                                 {"unit", "ks"},
                                 {"unit_price", "10.5"},
                                 {"vat_rate", " 23 "},
                                 {"line_total", {{"x", 1}}}}});
    inv["invoice_number"] = 42.5;
    inv["issue_date"] = "yesterday";
    inv["currency"] = "euro";
    inv["notes"] = json::array({"x"});
    // A boolean city leaves the company without a postal line, so "811 01" must disappear while
    // the street stays.
    company["city"] = true;
    company["is_vat_payer"] = "1";
    for (PdfLayout layout : kLayouts) {
        SCOPED_TRACE(name(layout));
        const Rendered r = render(inv, company, layout);
        ASSERT_FALSE(r.pdf.empty());
        for (const char* text :
             {"Číslo faktúry: 42.5", "Dátum vystavenia: yesterday",
              "Text numbers 2 ks 10,50 euro 23%", "DPH 23%: 4,83 euro", "Hlavná 12"})
            EXPECT_NE(r.text.find(squeeze(text)), std::string::npos) << text << "\n" << r.text;
        // The notes array yields no notes heading, and the payer flag "1" means no non-payer
        // notice.
        for (const char* text : {"811 01", "Poznámky", "Vystavovateľ"})
            EXPECT_EQ(r.text.find(text), std::string::npos) << text << "\n" << r.text;
    }
}

} // namespace
} // namespace quillora::layouts
