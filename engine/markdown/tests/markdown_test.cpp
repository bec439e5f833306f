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

std::string markdown(const json& inv, const json& co) {
    auto text = generateMarkdown(parseInvoiceRecord(inv), parseCompanyRecord(co));
    EXPECT_TRUE(text) << text.error().message;
    return text ? text.value() : std::string();
}

TEST(Markdown, SlovakVatPayerLineByLine) {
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

TEST(Markdown, RulesThatAddOrLeaveOutLines) {
    struct Case {
        std::string name;
        json invoice, company;
        std::vector<std::string> present, absent;
    };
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = markdown(c.invoice, c.company);
        for (const auto& part : c.present)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const auto& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
}

TEST(Markdown, FormattingFailuresPropagate) {
    const auto badDate = generateMarkdown(parseInvoiceRecord(invoice({{"due_date", "2025-02-30"}})),
                                          parseCompanyRecord(company()));
    ASSERT_FALSE(badDate);
    EXPECT_EQ(badDate.error().message, "Invalid time value");
    const auto badCurrency = generateMarkdown(parseInvoiceRecord(invoice({{"currency", "€"}})),
                                              parseCompanyRecord(company()));
    ASSERT_FALSE(badCurrency);
    EXPECT_EQ(badCurrency.error().message, "Invalid currency code: €");
}

} // namespace
