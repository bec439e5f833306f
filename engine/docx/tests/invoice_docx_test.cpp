// The invoice's placeholder set, the default template filled with it, and that template turned
// into a PDF by the real LibreOffice.
#include "quillora/docx/invoice_docx.h"
#include "quillora/qr/payment_qr.h"
#include "quillora/testing/records.h"
#include "quillora/testing/support.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <filesystem>
#include <regex>

using namespace quillora::docx;
using namespace quillora::docx::testing;
using nlohmann::json;
using quillora::parseCompanyRecord;
using quillora::parseInvoiceRecord;
namespace support = quillora::testing;

namespace {

// An override that removes the field instead of setting it.
const json kAbsent = support::absent();

// The values these tests assert on, over the shared default records.
json company(const json& over = json::object()) {
    // Fixes the address and bank account over the shared default company, then applies the
    // caller's overrides.
    return support::withOverrides(
        support::companyJson({{"address", "Hlavná 1"}, {"bank_account", "198742637541/1200"}}),
        over);
}

// Every item built here has the unit "hod".
json item(const std::string& description, double quantity, double price, double rate) {
    return {{"description", description},
            {"quantity", quantity},
            {"unit", "hod"},
            {"unit_price", price},
            {"vat_rate", rate}};
}

// The items are 3 × 100 at 23 %, 3 × 0.1 at 5 % and 1 × 0 at 23 %, which gives the stated subtotal
// 300.3. delivery_date is null, and kAbsent removes three client fields.
json invoice(const json& over = json::object()) {
    return support::withOverrides(
        support::invoiceJson(
            {{"invoice_number", "FA-2025-0042"},
             {"issue_date", "2025-03-07"},
             {"due_date", "2025-03-21"},
             {"delivery_date", nullptr},
             {"notes", "Ďakujeme."},
             {"subtotal", 300.3},
             {"vat_amount", 65.07},
             {"total", 365.37},
             {"items", json::array({item("Konzultácie", 3, 100, 23), item("Kniha", 3, 0.1, 5),
                                    item("Licencia", 1, 0, 23)})},
             {"client",
              {{"address", "Dlouhá 5"},
               {"ic_dph", "CZ87654321"},
               {"country", kAbsent},
               {"dic", kAbsent},
               {"phone", kAbsent}}}}),
        over);
}

// Each case builds the data from overridden records and checks one key. d.at throws on a missing
// key, so every key named must exist.
TEST(InvoiceDocx, PlaceholderForms) {
    struct Case {
        std::string name;
        json invoiceOver, companyOver;
        std::string key;
        json want;
    };
    // Dates keep their parts and print them in day.month.year order with dots, and unpadded parts
    // stay unpadded. Amounts print with two decimals. 1.005 as a double lies just below 1.005 and
    // gives "1.00"; 0.125 is exact, and its tie rounds away to "0.13".
    const Case cases[] = {
        {"document date", {}, {}, "vystaveno", "07.03.2025"},
        {"no delivery date: the issue date", {}, {}, "plneni", "07.03.2025"},
        {"delivery date", {{"delivery_date", "2025-02-28"}}, {}, "plneni", "28.02.2025"},
        {"parts taken unchanged", {{"due_date", "2025-3-1"}}, {}, "splatnost", "1.3.2025"},
        {"no payment date", {}, {}, "payment_date", ""},
        {"amount with two decimals", {}, {}, "subtotal", "300.30"},
        {"amount halves of the binary value", {{"total", 1.005}}, {}, "total", "1.00"},
        {"amount tie away from zero", {{"vat_amount", 0.125}}, {}, "vat_amount", "0.13"},
        {"amount as numeric text with blanks around it",
         {{"subtotal", " 300.3\n"}},
         {},
         "subtotal",
         "300.30"},
        {"Infinity as text is no amount", {{"total", "Infinity"}}, {}, "total", "NaN"},
        {"total with the currency", {}, {}, "spolu", "365.37 EUR"},
        {"absent currency stays null", {{"currency", nullptr}}, {}, "currency", nullptr},
        {"company text", {}, {}, "d_firma", "Ťažká Ľahkosť s.r.o."},
        {"client postal code", {}, {}, "o_pcs", "110 00"},
        {"absent client field is empty", {}, {}, "o_phone", ""},
        {"bank block", {}, {}, "bic", "TATRSKBX"},
        // An IBAN in groups wrapped between them; its groups now hold together (U+202F).
        {"IBAN in groups",
         {},
         {{"iban", "SK31 1200 0000 1987 4263 7541"}},
         "iban",
         "SK31\u202F1200\u202F0000\u202F1987\u202F4263\u202F7541"},
        {"compact IBAN", {}, {}, "iban", "SK3112000000198742637541"},
        {"IBAN with blanks around it",
         {},
         {{"iban", " \tSK31 1200 7541\n "}},
         "iban",
         "SK31\u202F1200\u202F7541"},
        {"IBAN with runs of blanks, no-break ones among them",
         {},
         {{"iban", "SK31  1200\t0000 \u00A01987\u202F\u202F4263"}},
         "iban",
         "SK31\u202F1200\u202F0000\u202F1987\u202F4263"},
        {"blank IBAN", {}, {{"iban", " \u00A0 "}}, "iban", ""},
        {"numbered item", {}, {}, "item2", "Kniha"},
        {"numbered quantity", {}, {}, "mn2", "3"},
        {"numbered price: quantity x price, rounded", {}, {}, "cena2", "0.30"},
        {"no sixth position", {}, {}, "cena5", ""},
        {"header of a Slovak payer",
         {},
         {},
         "hlavicka",
         "Položka\t\t\t\t\tMnožstvo\tMJ\tJedn. cena\tDPH\tCena"},
        {"header of a company without the VAT-payer flag: a payer's",
         {},
         {{"is_vat_payer", kAbsent}},
         "hlavicka",
         "Položka\t\t\t\t\tMnožstvo\tMJ\tJedn. cena\tDPH\tCena"},
        {"header of a Czech non-payer",
         {},
         {{"locale", "cz"}, {"is_vat_payer", 0}},
         "hlavicka",
         "Položka\t\t\t\t\tMnožství\tMJ\tJedn. cena\tCena"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the IBAN cases every run of blanks, no-break ones included, becomes one U+202F, and
        // blanks at the ends are trimmed. Position 5 is empty because the invoice has three items.
        const json d = docxTemplateData(parseInvoiceRecord(invoice(c.invoiceOver)),
                                        parseCompanyRecord(company(c.companyOver)), std::nullopt);
        EXPECT_EQ(d.at(c.key), c.want);
    }
}

TEST(InvoiceDocx, ItemAndVatRows) {
    json inv = invoice();
    // An item with an empty unit, which the data prints as "ks", and a fractional quantity printed
    // as "2.5".
    inv["items"].push_back({{"description", "Bez jednotky"},
                            {"quantity", 2.5},
                            {"unit_price", 4},
                            {"vat_rate", 0},
                            {"unit", ""}});
    const json d =
        docxTemplateData(parseInvoiceRecord(inv), parseCompanyRecord(company()), std::nullopt);
    // Without a QR picture the data has no "qr_code" key at all.
    EXPECT_FALSE(d.contains("qr_code"));
    EXPECT_EQ(d["items"][1], (json{{"description", "Kniha"},
                                   {"quantity", "3"},
                                   {"unit", "hod"},
                                   {"unit_price", "0.10"},
                                   {"total_price", "0.30"},
                                   {"vat_rate", "5"}}));
    EXPECT_EQ(d["items"][3]["unit"], "ks");
    EXPECT_EQ(d["items"][3]["quantity"], "2.5");
    // At 23 % the base is 300 + 0 = 300.00 and the VAT 69.00. At 5 % the base is 0.30 and the VAT
    // 0.015, shown as 0.02. At 0 % the base is 2.5 × 4 = 10.00.
    EXPECT_EQ(d["vat_breakdown"],
              (json::array({{{"rate", "23"}, {"base", "300.00"}, {"amount", "69.00"}},
                            {{"rate", "5"}, {"base", "0.30"}, {"amount", "0.02"}},
                            {{"rate", "0"}, {"base", "10.00"}, {"amount", "0.00"}}})));
    // A company that is no VAT payer shows no VAT rows, as its PDF does not.
    const json nonPayer =
        docxTemplateData(parseInvoiceRecord(inv),
                         parseCompanyRecord(company({{"is_vat_payer", false}})), std::nullopt);
    EXPECT_EQ(nonPayer["vat_breakdown"], json::array());
}

std::string filledDefault(const json& inv, const json& comp,
                          std::optional<Bytes> qr = std::nullopt) {
    // A failure becomes an exception carrying its message, so the test stops with that text.
    auto docx = generateDocx(defaultTemplate(), parseInvoiceRecord(inv), parseCompanyRecord(comp),
                             std::move(qr));
    if (!docx)
        throw std::runtime_error(docx.error().message);
    return entry(docx.value(), "word/document.xml");
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search restarts one past each hit, so overlapping matches count too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(InvoiceDocx, DefaultTemplateRowsPerItemAndRate) {
    json withBreak = invoice();
    // A line feed in a description; the text expected below shows the break as "|".
    withBreak["items"][0]["description"] = "Konzultácie\nmarec";
    const std::string full = filledDefault(withBreak, company());
    const std::string text = paragraphsText(full);
    // 5 rows of parties, 3 items, VAT rows for 23 % and 5 %, header, spacer, subtotal, total.
    EXPECT_EQ(count(full, "<w:tr>"), 5u + 3u + 2u + 4u);
    for (const std::string want :
         {"FAKTÚRA FA-2025-0042", "\n Konzultácie|marec\n3\nhod\n23\n100.00\n300.00 ",
          "\n Kniha\n3\nhod\n5\n0.10\n0.30 ", "DPH 23%:\n69.00", "DPH 5%:\n0.02",
          "Spolu\n365.37 EUR", "Dátum zd. plnenia: \t07.03.2025",
          "IBAN: \tSK3112000000198742637541", "IČO: 87654321|IČ DPH: CZ87654321", "Ďakujeme."})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // No brace left in the text means every tag of the default template was filled.
    EXPECT_EQ(text.find('{'), std::string::npos) << text;

    const std::string none = filledDefault(invoice({{"items", json::array()}}), company());
    // With no items there are no item rows and no VAT rows, 9 rows in all.
    EXPECT_EQ(count(none, "<w:tr>"), 5u + 4u);
    EXPECT_EQ(paragraphsText(none).find("%:"), std::string::npos);

    const std::string nonPayer = filledDefault(invoice(), company({{"is_vat_payer", 0}}));
    // A non-payer keeps its three item rows but has no VAT rows.
    EXPECT_EQ(count(nonPayer, "<w:tr>"), 5u + 3u + 4u);
}

// An invoice read from another program's ISDOC: prices of three and five decimals, line amounts
// the document rounded, a VAT row rounded per line (the lines compute 83 678,25) and an advance
// of 1 000 deducted. The DOCX printed the prices rounded, each line as quantity x price rounded
// again (418 172,89 where the document and the PDF say 418 172,90), the computed VAT row, and no
// word of the advance.
json importedInvoice() {
    return invoice(
        {{"currency", "CZK"},
         {"subtotal", 418391.27},
         {"vat_amount", 83678.26},
         {"total", 502069.53},
         {"items", json::array({{{"description", "Nafta"},
                                 {"quantity", 261},
                                 {"unit", "l"},
                                 {"unit_price", 1602.195},
                                 {"vat_rate", 20},
                                 {"line_total", 418172.9}},
                                {{"description", "Papír"},
                                 {"quantity", 1000},
                                 {"unit", "ks"},
                                 {"unit_price", 0.21837},
                                 {"vat_rate", 20},
                                 {"line_total", 218.37}}})},
         {"isdoc_meta",
          json{{"tax",
                {{"subtotals",
                  {{{"taxable_amount", 418391.27}, {"tax_amount", 83678.26}, {"rate", 20}}}}}},
               {"settlement", {{"tax_inclusive_amount", 502069.53}, {"payable_amount", 501069.53}}}}
              .dump()}});
}

TEST(InvoiceDocx, AnImportedInvoicePrintsItsDocumentsFigures) {
    const json d = docxTemplateData(parseInvoiceRecord(importedInvoice()),
                                    parseCompanyRecord(company()), std::nullopt);
    // Prices keep the document's own decimals, three and five, instead of being rounded to two.
    EXPECT_EQ(d["items"][0]["unit_price"], "1602.195");
    // The line amount is the document's 418172.90, not 261 × 1602.195 rounded again.
    EXPECT_EQ(d["items"][0]["total_price"], "418172.90");
    EXPECT_EQ(d["items"][1]["unit_price"], "0.21837");
    EXPECT_EQ(d["jcena2"], "0.21837");
    EXPECT_EQ(d["cena1"], "418172.90");
    // The VAT row takes the document's subtotal entry, with its tax 83678.26.
    EXPECT_EQ(d["vat_breakdown"],
              json::array({{{"rate", "20"}, {"base", "418391.27"}, {"amount", "83678.26"}}}));
    // The advance is 502069.53 − 501069.53 = 1000.00, the tax-inclusive amount less the payable
    // one.
    EXPECT_EQ(d["settlement"],
              json::array({{{"paid_in_advance", "1000.00 CZK"}, {"amount_due", "501069.53 CZK"}}}));

    const std::string text = paragraphsText(filledDefault(importedInvoice(), company()));
    for (const std::string want :
         {"\n Nafta\n261\nl\n20\n1602.195\n418172.90 ", "DPH 20%:\n83678.26",
          "Spolu\n502069.53 CZK", "Uhradené zálohami\n1000.00 CZK", "K úhrade\n501069.53 CZK"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    // Once a line is edited, the document's figures no longer hold and the invoice is printed
    // by its own arithmetic.
    json edited = importedInvoice();
    // 2000 × 0.21837 = 436.74, so the subtotal becomes 418172.90 + 436.74 = 418609.64 and no
    // longer equals the stored taxable amount 418391.27.
    edited["items"][1]["quantity"] = 2000;
    edited["items"][1]["line_total"] = 2000 * 0.21837;
    edited["subtotal"] = 418609.64;
    edited["vat_amount"] = 83721.93;
    edited["total"] = 502331.57;
    const json e =
        docxTemplateData(parseInvoiceRecord(edited), parseCompanyRecord(company()), std::nullopt);
    // The VAT now comes from the invoice's own vat_amount, the settlement is empty, and no
    // amount-due line is printed.
    EXPECT_EQ(e["vat_breakdown"][0]["amount"], "83721.93");
    EXPECT_EQ(e["settlement"], json::array());
    EXPECT_EQ(paragraphsText(filledDefault(edited, company())).find("K úhrade"), std::string::npos);
}

// The default template printed the supplier's IČO and DIČ but never its IČ DPH.
TEST(InvoiceDocx, DefaultTemplatePrintsTheSuppliersVatNumberWhenItHasOne) {
    const std::string payer = paragraphsText(filledDefault(invoice(), company()));
    // The VAT number follows the DIČ after a line break, shown as "|".
    EXPECT_NE(payer.find("DIČ: 2023456789   |IČ DPH: SK2023456789"), std::string::npos) << payer;
    const std::string none = paragraphsText(filledDefault(invoice(), company({{"ic_dph", ""}})));
    // With an empty IČ DPH, the line after the DIČ ends and no empty label is printed.
    EXPECT_NE(none.find("DIČ: 2023456789   \n"), std::string::npos) << none;
    EXPECT_EQ(none.find("IČ DPH: \n"), std::string::npos) << none;
}

// LibreOffice split an item's row across pages, its amounts at the foot of one page and its
// description on the next; every row the item loop makes must forbid that.
TEST(InvoiceDocx, DefaultTemplateItemRowsDoNotSplitAcrossPages) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(filledDefault(invoice(), company()).c_str()));
    std::vector<std::string> items;
    for (const pugi::xpath_node& row : doc.select_nodes("//w:tr")) {
        // Item rows are told apart by the text of their first w:t, which holds the description
        // after a leading blank.
        const std::string first = row.node().select_node(".//w:t").node().text().get();
        if (first != " Konzultácie" && first != " Kniha" && first != " Licencia")
            continue;
        items.push_back(first);
        EXPECT_TRUE(row.node().child("w:trPr").child("w:cantSplit")) << first;
    }
    // All three item rows must be found, so the loop cannot pass on no rows at all.
    EXPECT_EQ(items, (std::vector<std::string>{" Konzultácie", " Kniha", " Licencia"}));
}

// U+FFFE or U+FFFF in the client's name, an item, the note or the status (in the footer) once
// made a DOCX that no XML reader opens; now every part reads (xmllint) and shows the texts
// without them.
TEST(InvoiceDocx, TextsWithCharactersXmlCannotCarryStillGiveReadableParts) {
    // U+FFFE or U+FFFF is placed in four texts, one of which is printed in the footer.
    const json inv = invoice({{"client", {{"name", "P\uFFFEříliš a.s."}}},
                              {"items", json::array({item("Konzul\uFFFFtácie", 1, 10, 23)})},
                              {"notes", "Ďakujeme\uFFFF."},
                              {"status", "se\uFFFEnt"}});
    auto docx = generateDocx(defaultTemplate(), parseInvoiceRecord(inv),
                             parseCompanyRecord(company()), std::nullopt);
    ASSERT_TRUE(docx) << docx.error().message;
    support::TempDir dir;
    std::size_t n = 0;
    // Every XML and relationships part is checked. The files get numbered names because entry
    // names hold slashes.
    for (const ZipEntry& e : unzip(docx.value())) {
        if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels"))
            continue;
        SCOPED_TRACE(e.name);
        const auto file = dir.write("part" + std::to_string(++n) + ".xml", e.data);
        const auto run = support::runTool({"xmllint", "--noout", file.string()});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    const std::string text = paragraphsText(entry(docx.value(), "word/document.xml"));
    // The texts appear with the two characters removed.
    for (const std::string want : {"Příliš a.s.", " Konzultácie", "Ďakujeme."})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_NE(paragraphsText(entry(docx.value(), "word/footer1.xml")).find("Stav faktúry: sent"),
              std::string::npos);
}

TEST(InvoiceDocx, DefaultTemplateFooterAndPicture) {
    // Only the eight-byte PNG signature, written into the package as given.
    const Bytes qr{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto docx = generateDocx(
        defaultTemplate(),
        parseInvoiceRecord(invoice({{"status", "paid"}, {"payment_date", "2025-03-20"}})),
        parseCompanyRecord(company()), qr);
    ASSERT_TRUE(docx) << docx.error().message;
    // The footer joins the status with the payment date and shows the page number.
    EXPECT_EQ(paragraphsText(entry(docx.value(), "word/footer1.xml")),
              "quillora.app\nStav faktúry: paid 20.03.2025  Strana: 1");
    // The template's relationships end with rId6, so the picture is rId7.
    EXPECT_NE(
        entry(docx.value(), "word/_rels/document.xml.rels")
            .find(
                R"(Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image_generated_1.png")"),
        std::string::npos);
    EXPECT_EQ(entry(docx.value(), "word/media/image_generated_1.png"),
              std::string("\x89PNG\r\n\x1a\n", 8));
    // Every entry of the filled default template is kept uncompressed.
    for (const ZipEntry& e : unzip(docx.value()))
        EXPECT_TRUE(e.stored) << e.name;
}

// The document as the real LibreOffice converts it to PDF.
Bytes libreOfficePdf(const Bytes& docx) {
    support::TempDir dir;
    const auto path = dir.write("FA-2025-0042.docx", docx);
    // A user profile inside the temporary directory keeps soffice away from the user's default
    // profile.
    const std::string profile = "file://" + (dir.path() / "profile").string();
    support::runToolChecked({"soffice", "-env:UserInstallation=" + profile, "--headless",
                             "--convert-to", "pdf", "--outdir", dir.path().string(),
                             path.string()});
    // soffice names its output after the input, with a .pdf extension, in --outdir.
    return support::readFile(dir.path() / "FA-2025-0042.pdf");
}

// The filled default template through the real LibreOffice: one page, the invoice's texts, and
// the payment QR picture still readable. A U+FFFF in the note made the file one LibreOffice
// cannot load.
TEST(InvoiceDocx, LibreOfficeRendersTheDefaultTemplateOnOnePage) {
    // The note carries U+FFFF, which must vanish rather than make the file unloadable.
    const auto inv = parseInvoiceRecord(invoice({{"notes", "Ďakujeme\uFFFF za objednávku."}}));
    const auto comp = parseCompanyRecord(company());
    // The frame drawn around the QR code, read from the project's public directory.
    const auto frame =
        support::readFile(std::string(QUILLORA_PUBLIC_DIR) + "/paybysquareframe.png");
    auto qr = quillora::qr::paymentQrPng(inv, comp, "pay-by-square", frame);
    ASSERT_TRUE(qr) << qr.error().message;
    auto docx = generateDocx(defaultTemplate(), inv, comp, qr.value());
    ASSERT_TRUE(docx) << docx.error().message;
    const auto pdf = libreOfficePdf(docx.value());

    // pdfinfo's "Pages:" line, padded as pdfinfo prints it, must say 1.
    EXPECT_NE(support::pdfinfo(pdf).find("Pages:           1\n"), std::string::npos);
    const std::string text = support::pdftotext(pdf);
    for (const std::string want :
         {"FA-2025-0042", "Dodávateľ", "Příliš žluťoučký kůň a.s.", "Konzultácie", "365.37 EUR",
          "Stav faktúry: sent", "Ďakujeme za objednávku."})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    // The payload built straight from the records; the code decoded from the rendered page must
    // equal it.
    const auto payload =
        quillora::qr::payBySquarePayload(quillora::qr::paymentInvoiceFromRecord(inv).value(),
                                         quillora::qr::paymentCompanyFromRecord(comp).value());
    ASSERT_TRUE(payload);
    EXPECT_EQ(support::zbarimg(support::pdftoppm(pdf, 1, 200)), payload.value());
}

// An IBAN stored in groups wrapped between two of them beside its label.
TEST(InvoiceDocx, LibreOfficeKeepsAnIbanInGroupsOnOneLine) {
    auto docx = generateDocx(
        defaultTemplate(), parseInvoiceRecord(invoice()),
        parseCompanyRecord(company({{"iban", "SK31 1200 0000 1987 4263 7541"}})), std::nullopt);
    ASSERT_TRUE(docx) << docx.error().message;
    std::string text = support::pdftotext(libreOfficePdf(docx.value()));
    // Any space between the groups, but no line break.
    text = std::regex_replace(text, std::regex("\u00A0|\u202F"), " ");
    EXPECT_NE(text.find("SK31 1200 0000 1987 4263 7541"), std::string::npos) << text;
}

} // namespace
