// The Markdown text: one whole invoice line by line, then the lines each rule adds or leaves out.
#include "quillora/markdown/markdown.h"
#include "quillora/testing/records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using quillora::parseCompanyRecord;
using quillora::parseInvoiceRecord;
using quillora::markdown::generateMarkdown;
using quillora::testing::absent;
using quillora::testing::companyJson;
using quillora::testing::invoiceJson;
using quillora::testing::withOverrides;

// The values these tests assert on, over the shared default records.
json company(const json& over = json::object()) {
    // Fields not set here come from the shared default record, and the expected text relies on
    // those defaults (Bratislava, Slovensko, the IČO, DIČ and IČ DPH). SWIFT "" and a null bank
    // account both read as empty, so IBAN is the only bank detail shown.
    return withOverrides(companyJson({{"name", "Moja firma s.r.o."},
                                      {"address", "Hlavná 1"},
                                      {"postal_code", "81101"},
                                      {"iban", "SK31 1200"},
                                      {"swift", ""},
                                      {"bank_account", nullptr},
                                      {"is_vat_payer", 1},
                                      {"qr_code_type", absent()}}),
                         over);
}

// The client's name carries "|" and "*" to check that nothing is escaped. A null address with an
// empty postal code gives the " Košice" line, and the stored DIČ checks that the client block
// leaves DIČ out. The single item is 2 × 100 at 20 %, giving 200 plus 40 VAT.
json invoice(const json& over = json::object()) {
    return withOverrides(invoiceJson({{"invoice_number", "FA-2025-0001"},
                                      {"delivery_date", ""},
                                      {"subtotal", 200},
                                      {"vat_amount", 40},
                                      {"total", 240},
                                      {"notes", nullptr},
                                      {"status", absent()},
                                      {"client",
                                       {{"name", "Klient | *a.s.*"},
                                        {"address", nullptr},
                                        {"city", "Košice"},
                                        {"postal_code", ""},
                                        {"dic", "2087654321"},
                                        {"email", "a@b.sk"},
                                        {"phone", ""},
                                        {"country", absent()},
                                        {"ic_dph", absent()}}},
                                      {"items", json::array({{{"description", "Práca"},
                                                              {"quantity", 2},
                                                              {"unit", "h"},
                                                              {"unit_price", 100},
                                                              {"vat_rate", 20},
                                                              {"line_total", 200}}})}}),
                         over);
}

// Parses both JSON records, records a failure carrying the error message, and returns "" on
// failure so the later text checks fail visibly instead of reading a missing value.
std::string markdown(const json& inv, const json& co) {
    auto text = generateMarkdown(parseInvoiceRecord(inv), parseCompanyRecord(co));
    EXPECT_TRUE(text) << text.error().message;
    return text ? text.value() : std::string();
}

TEST(Markdown, SlovakVatPayerLineByLine) {
    // The whole text is compared: no delivery-date line for the empty date, no notes section for
    // null notes, and money written with a no-break space before "€".
    EXPECT_EQ(markdown(invoice(), company()),
              "# Faktúra FA-2025-0001\n"
              "\n"
              "## Číslo faktúry: FA-2025-0001\n"
              "\n"
              "- **Dátum vystavenia:** 01.03.2025\n"
              "- **Dátum splatnosti:** 15.03.2025\n"
              "\n---\n\n"
              "## Dodávateľ\n\n"
              "**Moja firma s.r.o.**\n\n"
              "Hlavná 1\n"
              "81101 Bratislava\n"
              "Slovensko\n\n"
              "- **IČO:** 12345678\n"
              "- **DIČ:** 2023456789\n"
              "- **IČ DPH:** SK2023456789\n\n"
              "## Odberateľ\n\n"
              "**Klient | *a.s.***\n\n"
              " Košice\n\n"
              "- **IČO:** 87654321\n"
              "- **Email:** a@b.sk\n"
              "\n---\n\n"
              "## Položky\n\n"
              "| Popis | Množstvo | Jednotka | Cena za jednotku | Spolu |\n"
              "|---|---:|:---:|---:|---:|\n"
              "| Práca (DPH 20%) | 2 | h | 100,00\u00a0€ | 200,00\u00a0€ |\n"
              "\n"
              "### Spolu\n\n"
              "- **Medzisúčet:** 200,00\u00a0€\n"
              "- **DPH 20%:** 40,00\u00a0€\n"
              "- **Celková suma:** 240,00\u00a0€\n"
              "\n"
              "---\n\n"
              "### Spôsob platby\n\n"
              "- **IBAN:** SK31 1200\n"
              "- **Spôsob platby:** Bankový prevod\n"
              "\n"
              "---\n\n"
              "*Faktúra FA-2025-0001 - 01.03.2025*\n");
}

// Each case names the substrings that must appear and those that must not, so one table covers
// rules that each touch only a few lines.
TEST(Markdown, RulesThatAddOrLeaveOutLines) {
    struct Case {
        std::string name;
        json invoice, company;
        std::vector<std::string> present, absent;
    };
    // For a non-payer, the rate suffix and VAT rows go and the notice follows the total. Locale
    // "cz" falls back to Czech labels and "CZK" prints as "Kč". A payer's 0 % item gets no suffix
    // but still a "DPH 0%" row from the computed breakdown. Item A, with no stored total, shows 3
    // × 0.10 = 0,30 €, and item B's total stored as text still counts. With all bank details
    // empty, the payment section disappears.
    const std::vector<Case> cases = {
        {"not a VAT payer",
         invoice(),
         company({{"is_vat_payer", false}}),
         {"| Práca | 2 |", "\n- **Celková suma:** 240,00\u00a0€\n\n> **Nie som platcom DPH**\n\n"},
         {"(DPH", "- **DPH 20%"}},
        {"Czech company",
         invoice({{"currency", "CZK"}}),
         company({{"locale", "cz"}}),
         {"# Faktura FA", "## Dodavatel", "## Odběratel", "| Popis | Množství |",
          "- **Celková částka:** 240,00\u00a0Kč", "- **Způsob platby:** Bankovní převod"},
         {"Faktúra"}},
        {"rate 0 of a payer",
         invoice({{"items",
                   {{{"description", "Kniha"},
                     {"quantity", 1.5},
                     {"unit", "ks"},
                     {"unit_price", 10},
                     {"vat_rate", 0},
                     {"line_total", 15}}}}}),
         company(),
         {"| Kniha | 1.5 | ks |", "- **DPH 0%:** 0,00\u00a0€"},
         {"(DPH"}},
        {"dates, notes and an imported payment method",
         invoice({{"delivery_date", "2025-02-28"},
                  {"payment_date", "2025-03-10"},
                  {"notes", "Ďakujeme # *"},
                  {"payment_method", "Bank transfer"}}),
         company({{"iban", ""}, {"bank_account", "123/0200"}}),
         {"- **Dátum zd. plnenia:** 28.02.2025\n- **Dátum platby:** 10.03.2025\n",
          "- **Číslo účtu:** 123/0200\n- **Spôsob platby:** Bank transfer\n",
          "---\n\n### Poznámky\n\nĎakujeme # *\n\n---\n\n*Faktúra"},
         {"IBAN"}},
        {"line amounts: the stored total (a number in text too), else quantity × price",
         invoice({{"items",
                   {{{"description", "A"}, {"quantity", 3}, {"unit", "ks"}, {"unit_price", 0.1}},
                    {{"description", "B"},
                     {"quantity", 1},
                     {"unit", "ks"},
                     {"unit_price", 4009.56},
                     {"line_total", "4009.56"}}}}}),
         company(),
         {"| A | 3 | ks | 0,10\u00a0€ | 0,30\u00a0€ |\n",
          "| B | 1 | ks | 4\u00a0009,56\u00a0€ | 4\u00a0009,56\u00a0€ |\n"},
         {}},
        {"no bank details: no payment section",
         invoice(),
         company({{"iban", ""},
                  {"swift", nullptr},
                  {"bank_account", ""},
                  {"address", ""},
                  {"postal_code", ""}}),
         {"**Moja firma s.r.o.**\n\n Bratislava\nSlovensko\n"},
         {"Spôsob platby"}},
    };
    // SCOPED_TRACE tags each failure with the case name, and a missing part prints the whole text
    // to show where it went.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = markdown(c.invoice, c.company);
        for (const auto& part : c.present)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const auto& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
}

// The text with its blanks made no-break spaces, as money texts have them.
std::string nb(const std::string& text) {
    // Every ASCII blank becomes the two-byte UTF-8 no-break space, so expected money strings can
    // be typed with ordinary spaces; it should only wrap money text, because it changes every
    // blank.
    std::string out;
    for (char c : text)
        out += c == ' ' ? std::string("\u00a0") : std::string(1, c);
    return out;
}

// An invoice as the ISDOC import stores it: prices of three to five decimals, the line totals the
// document rounded (261 × 1602.195 is 418172.89499… in binary; the document says 418 172,90), the
// document's VAT rows rounded line by line (84 480,17 at 20 %, where the lines give 84 480,16) and
// its settlement: `payable` left to pay after advances.
json importedInvoice(double payable = 0) {
    // Builds one item row with every field stored, including the rounded line total the document
    // states.
    auto line = [](const std::string& description, double quantity, const std::string& unit,
                   double price, double rate, double total) {
        return json{{"description", description}, {"quantity", quantity}, {"unit", unit},
                    {"unit_price", price},        {"vat_rate", rate},     {"line_total", total}};
    };
    // These are the document's VAT rows. At 20 % the taxable 422 400,83 equals the four 20 % line
    // totals (418 172,90 + 218,37 + 3 885,48 + 124,08), and 84 480,17 + 400,96 gives the stored
    // VAT of 84 881,13.
    const json rows = json::array({{{"taxable_amount", 422400.83},
                                    {"tax_amount", 84480.17},
                                    {"tax_inclusive_amount", 506881.00},
                                    {"rate", 20}},
                                   {{"taxable_amount", 4009.56},
                                    {"tax_amount", 400.96},
                                    {"tax_inclusive_amount", 4410.52},
                                    {"rate", 10}}});
    // Already claimed is the total minus payable: the default 0 means advances paid it all, and
    // payable 11 291,52 leaves 500 000,00 claimed.
    const json settlement = {{"tax_inclusive_amount", 511291.52},
                             {"already_claimed_tax_inclusive_amount", 511291.52 - payable},
                             {"payable_rounding_amount", 0},
                             {"payable_amount", payable}};
    // isdoc_meta is stored as a JSON string produced by dump(), holding the tax subtotals and the
    // settlement; subtotal 426 410,39 plus VAT 84 881,13 gives the total 511 291,52.
    return invoice(
        {{"items", json::array({line("Oceľový nosník", 261, "ks", 1602.195, 20, 418172.9),
                                line("Skrutky", 1000, "ks", 0.21837, 20, 218.37),
                                line("Kábel", 3600, "m", 1.0793, 20, 3885.48),
                                line("Tesnenie", 7, "ks", 17.7257, 20, 124.08),
                                line("Príručka", 1, "ks", 4009.56, 10, 4009.56)})},
         {"subtotal", 426410.39},
         {"vat_amount", 84881.13},
         {"total", 511291.52},
         {"isdoc_meta", json{{"tax", {{"subtotals", rows}}}, {"settlement", settlement}}.dump()}});
}

// An imported invoice prints the document's own figures while its lines are the document's: the
// unit prices with their decimals, the stored line totals, the document's VAT rows and, after the
// total, the advances deducted and the amount due. Edited, it prints the computed rows and no
// settlement, as an invoice typed here does (SlovakVatPayerLineByLine).
TEST(Markdown, AnImportedInvoicePrintsItsDocumentsFigures) {
    // Tesnenie goes from 7 to 8 pieces: 8 × 17.7257 = 141.8056, stored as 141,81. That raises the
    // subtotal by 17,73 to 426 428,12, and the computed 20 % VAT becomes 84 483,71. Because the
    // lines no longer match the document, its rows and settlement are no longer printed.
    json edited = importedInvoice();
    edited["items"][3]["quantity"] = 8;
    edited["items"][3]["line_total"] = 141.81;
    edited["subtotal"] = 426428.12;
    edited["vat_amount"] = 84884.67;
    edited["total"] = 511312.79;
    // The same items without isdoc_meta leave nothing stated, so the VAT rows are computed and no
    // settlement follows.
    json unstated = importedInvoice();
    unstated.erase("isdoc_meta");
    // The item rows as the document states them, then `more`.
    auto documentLines = [](std::vector<std::string> more) {
        more.insert(
            more.begin(),
            {"| Oceľový nosník (DPH 20%) | 261 | ks | " + nb("1 602,195 €") + " | " +
                 nb("418 172,90 €") + " |\n",
             "| Skrutky (DPH 20%) | 1000 | ks | " + nb("0,21837 €") + " | " + nb("218,37 €") +
                 " |\n",
             "| Kábel (DPH 20%) | 3600 | m | " + nb("1,0793 €") + " | " + nb("3 885,48 €") + " |\n",
             "| Tesnenie (DPH 20%) | 7 | ks | " + nb("17,7257 €") + " | " + nb("124,08 €") + " |\n",
             "| Príručka (DPH 10%) | 1 | ks | " + nb("4 009,56 €") + " | " + nb("4 009,56 €") +
                 " |\n"});
        return more;
    };
    struct Case {
        std::string name;
        json invoice, company;
        std::vector<std::string> present, absent;
    };
    // Advances can cover the total, leave part of it due (in Czech labels), or deduct nothing,
    // which prints no settlement lines. An edited line and a missing statement both fall back to
    // computed rows.
    const std::vector<Case> cases = {
        {"advances paid it all",
         importedInvoice(),
         company(),
         documentLines({"- **Medzisúčet:** " + nb("426 410,39 €") + "\n- **DPH 20%:** " +
                        nb("84 480,17 €") + "\n- **DPH 10%:** " + nb("400,96 €") +
                        "\n- **Celková suma:** " + nb("511 291,52 €") +
                        "\n- **Uhradené zálohami:** " + nb("511 291,52 €") + "\n- **K úhrade:** " +
                        nb("0,00 €") + "\n\n"}),
         {"84\u00a0480,16"}},
        {"an advance deducted, in Czech",
         importedInvoice(11291.52),
         company({{"locale", "cz"}}),
         documentLines({"- **Celková částka:** " + nb("511 291,52 €") +
                        "\n- **Zaplaceno zálohami:** " + nb("500 000,00 €") + "\n- **K úhradě:** " +
                        nb("11 291,52 €") + "\n\n"}),
         {}},
        {"nothing deducted",
         importedInvoice(511291.52),
         company(),
         documentLines({"- **DPH 20%:** " + nb("84 480,17 €") + "\n",
                        "- **Celková suma:** " + nb("511 291,52 €") + "\n\n"}),
         {"Uhradené zálohami", "K úhrade"}},
        {"a line edited after the import",
         edited,
         company(),
         {"| Tesnenie (DPH 20%) | 8 | ks | " + nb("17,7257 €") + " | " + nb("141,81 €") + " |\n",
          "- **DPH 20%:** " + nb("84 483,71 €") + "\n",
          "- **Celková suma:** " + nb("511 312,79 €") + "\n\n"},
         {"84\u00a0480,17", "Uhradené zálohami", "K úhrade"}},
        {"the same lines without the document's statement",
         unstated,
         company(),
         documentLines({"- **DPH 20%:** " + nb("84 480,16 €") + "\n",
                        "- **Celková suma:** " + nb("511 291,52 €") + "\n\n"}),
         {"84\u00a0480,17", "Uhradené zálohami", "K úhrade"}},
    };
    // Runs the same way as the rule table: trace each case by name, and print the text when an
    // expected part is missing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = markdown(c.invoice, c.company);
        for (const auto& part : c.present)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const auto& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
}

// A date naming no day (30 February) and a currency that is not three letters each make the whole
// call fail with the formatter's message instead of returning partial text.
TEST(Markdown, FormattingFailuresPropagate) {
    const auto badDate = generateMarkdown(parseInvoiceRecord(invoice({{"due_date", "2025-02-30"}})),
                                          parseCompanyRecord(company()));
    // ASSERT_FALSE stops the test before error() is read from a result that succeeded.
    ASSERT_FALSE(badDate);
    EXPECT_EQ(badDate.error().message, "Invalid time value");
    const auto badCurrency = generateMarkdown(parseInvoiceRecord(invoice({{"currency", "€"}})),
                                              parseCompanyRecord(company()));
    ASSERT_FALSE(badCurrency);
    EXPECT_EQ(badCurrency.error().message, "Invalid currency code: €");
}

} // namespace
