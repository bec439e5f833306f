// An invoice exported as ISDOC and imported again keeps every stored value: a seeded table of
// invoices as the program stores them (line totals quantity x unit price unrounded, totals by the
// invoice rules), with quantities and prices of 0 to 4 decimals, half-cent products, negative
// lines, rates from 0 to 23 % and companies that do and do not pay VAT. The suite also runs under
// the Slovak and Czech locales, whose decimal mark is ",".
#include "quillora/isdoc/isdoc.h"
#include "quillora/rules/arithmetic.h"
#include "quillora/testing/records.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace quillora;
namespace testing_ = quillora::testing;

const std::string kSchema = std::string(QUILLORA_STANDARDS_DIR) + "/isdoc-invoice-6.0.2.xsd";

// xmllint's complaints about the document against the official schema; "" when it validates.
std::string schemaComplaints(const std::string& xml) {
    testing_::TempDir dir;
    const auto run =
        testing_::runTool({"xmllint", "--noout", "--schema", kSchema, dir.write("i.isdoc", xml)});
    return run.status == 0 ? std::string() : run.err;
}

struct Line {
    double quantity;
    double unitPrice;
    double rate;
};

// The invoice as the editor stores it: each line total quantity x unit price, unrounded, and the
// header's totals by the invoice rules for the company's VAT status.
json storedInvoice(const std::string& number, const std::vector<Line>& lines, bool payer,
                   const std::string& currency) {
    json items = json::array();
    std::vector<rules::ItemAmounts> amounts;
    int position = 0;
    for (const Line& line : lines) {
        const rules::ItemAmounts item{line.quantity, line.unitPrice, line.rate};
        amounts.push_back(item);
        items.push_back({{"description", "Položka " + std::to_string(++position)},
                         {"quantity", line.quantity},
                         {"unit", position % 2 ? "ks" : "hod"},
                         {"unit_price", line.unitPrice},
                         {"vat_rate", line.rate},
                         {"line_total", rules::calculateLineTotal(item)}});
    }
    const rules::InvoiceTotals totals = rules::calculateInvoiceTotals(amounts, payer);
    return testing_::invoiceJson({{"invoice_number", number},
                                  {"currency", currency},
                                  {"subtotal", totals.subtotal},
                                  {"vat_amount", totals.vat_amount},
                                  {"total", totals.total},
                                  {"items", std::move(items)}});
}

// A decimal of 0 to 4 places, as the nearest double to it (the quotient of two exact integers).
double decimal(std::mt19937& random, long long largest, bool mayBeNegative) {
    static constexpr std::array<double, 5> kScale = {1, 10, 100, 1000, 10000};
    const auto places = std::uniform_int_distribution<std::size_t>(0, 4)(random);
    const double scale = kScale[places];
    const auto units = std::uniform_int_distribution<long long>(
        1, largest * static_cast<long long>(scale))(random);
    const bool negative = mayBeNegative && std::uniform_int_distribution<int>(0, 5)(random) == 0;
    return static_cast<double>(negative ? -units : units) / scale;
}

struct Case {
    std::string name;
    std::vector<Line> lines;
    bool payer;
    std::string locale;
};

std::vector<Case> cases() {
    // The faults that were seen: each product a half cent, where the writer's and the reader's
    // rounding of it disagreed and the reader put another unit price in its place.
    std::vector<Case> out = {
        {"0.5 x 0.47", {{0.5, 0.47, 23}}, true, "sk"},
        {"5 x 7124.931", {{5, 7124.931, 21}}, true, "cz"},
        {"1 x -0.125", {{2, 100, 20}, {1, -0.125, 20}}, true, "sk"},
        {"a line of quantity 0", {{0, 5, 23}, {1, 10, 23}}, true, "sk"},
        {"no VAT payer with rates", {{0.5, 0.47, 23}, {3, 33.335, 20}}, false, "sk"},
        // A document whose VAT adds up to 0 still charges its rates: its lines came back at 0 %,
        // printed "DPH 0 %" and went out again as charging no VAT.
        {"an advance settled at its rate", {{1, 1000, 20}, {1, -1000, 20}}, true, "sk"},
        {"an advance settled at its rate, in koruna", {{2, 605, 21}, {1, -1210, 21}}, true, "cz"},
        {"a cent at 21 %", {{1, 0.01, 21}}, true, "cz"},
        {"a rated line of quantity 0 alone", {{0, 5, 23}}, true, "sk"},
        {"a rated line of price 0 alone", {{3, 0, 21}}, true, "cz"},
    };
    std::mt19937 random(20261217);
    const std::array<double, 9> rates = {0, 5, 10, 12, 15, 19, 20, 21, 23};
    for (int n = 1; n <= 400; ++n) {
        Case c{"random invoice " + std::to_string(n), {}, n % 3 != 0, n % 2 ? "sk" : "cz"};
        const int count = std::uniform_int_distribution<int>(1, 6)(random);
        for (int i = 0; i < count; ++i) {
            const double rate = rates[std::uniform_int_distribution<std::size_t>(0, 8)(random)];
            switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0: // half a unit of an odd number of cents: a product of exactly half a cent
                c.lines.push_back(
                    {0.5 + std::uniform_int_distribution<int>(0, 4)(random),
                     static_cast<double>(2 * std::uniform_int_distribution<int>(0, 5000)(random) +
                                         1) /
                         100,
                     rate});
                break;
            case 1: // one unit at a price of half a cent
                c.lines.push_back(
                    {1,
                     static_cast<double>(
                         10 * std::uniform_int_distribution<int>(-2000, 200000)(random) + 5) /
                         1000,
                     rate});
                break;
            default:
                c.lines.push_back(
                    {decimal(random, 500, false), decimal(random, 20000, true), rate});
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

TEST(IsdocRoundTrip, AnExportedInvoiceReadsBackWithEveryStoredValue) {
    int validated = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string currency = c.locale == "cz" ? "CZK" : "EUR";
        const json original = storedInvoice("FV-7/2025", c.lines, c.payer, currency);
        const json company =
            testing_::companyJson({{"is_vat_payer", c.payer}, {"locale", c.locale}});
        const auto xml =
            isdoc::generateIsdocXml(parseInvoiceRecord(original), parseCompanyRecord(company));
        ASSERT_TRUE(xml) << xml.error().message;
        // Every twentieth document against the official schema; the export tests check the rest.
        if (validated++ % 20 == 0) {
            EXPECT_EQ(schemaComplaints(xml.value()), "");
        }
        const auto parsed = isdoc::parseIsdocInvoice(xml.value(), "2000-01-01");
        ASSERT_TRUE(parsed) << parsed.error().message;
        const json& back = parsed.value();
        for (const char* key : {"invoice_number", "issue_date", "due_date", "delivery_date",
                                "currency", "notes", "subtotal", "vat_amount", "total"})
            EXPECT_EQ(back[key], original[key]) << key;
        ASSERT_EQ(back["items"].size(), original["items"].size());
        json rates = json::array();
        for (std::size_t i = 0; i < back["items"].size(); ++i) {
            const json& was = original["items"][i];
            const json& is = back["items"][i];
            for (const char* key : {"description", "quantity", "unit", "unit_price", "line_total"})
                EXPECT_EQ(is[key], was[key]) << "line " << i + 1 << " " << key;
            // A company that is no VAT payer charges none: its lines come back at 0 %, with the
            // rates they carried in the metadata.
            EXPECT_EQ(is["vat_rate"], c.payer ? was["vat_rate"] : json(0)) << "line " << i + 1;
            rates.push_back(was["vat_rate"]);
        }
        // Exported again, it declares VAT as the first export did.
        const auto again =
            isdoc::generateIsdocXml(parseInvoiceRecord(back), parseCompanyRecord(company));
        ASSERT_TRUE(again) << again.error().message;
        const auto declared = [](const std::string& text) {
            const auto from = text.find("<VATApplicable>");
            return text.substr(from, text.find('<', from + 1) - from);
        };
        EXPECT_EQ(declared(again.value()), declared(xml.value()));
        const auto metadata = isdoc::extractIsdocMetadata(xml.value());
        const bool anyRate =
            std::any_of(rates.begin(), rates.end(), [](const json& rate) { return rate != 0; });
        if (!c.payer && anyRate) {
            EXPECT_EQ(json(metadata["tax"]["line_rates"]), rates);
        } else {
            EXPECT_FALSE(metadata["tax"].contains("line_rates"));
        }
    }
}

// An invoice without items (restored from a backup, imported from a document without lines) goes
// out on stand-in lines; read back, its lines give its stored totals by the invoice rules.
TEST(IsdocRoundTrip, AnInvoiceWithoutItemsReadsBackAddingUpToItsHeader) {
    struct Totals {
        std::string name;
        double subtotal, vat;
        bool payer;
    };
    const std::vector<Totals> table = {
        {"23 %", 1003.65, 230.84, true},
        {"a rate of tenths", 250, 51.25, true},
        {"no rate of two decimals gives the VAT", 1000000, 123456.78, true},
        {"a credit note", -1003.65, -230.84, true},
        {"no VAT", 250, 0, true},
        {"no VAT payer", 250, 0, false},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        const json original = testing_::invoiceJson({{"items", json::array()},
                                                     {"subtotal", t.subtotal},
                                                     {"vat_amount", t.vat},
                                                     {"total", t.subtotal + t.vat}});
        const auto xml = isdoc::generateIsdocXml(
            parseInvoiceRecord(original),
            parseCompanyRecord(testing_::companyJson({{"is_vat_payer", t.payer}})));
        ASSERT_TRUE(xml) << xml.error().message;
        EXPECT_EQ(schemaComplaints(xml.value()), "");
        const auto parsed = isdoc::parseIsdocInvoice(xml.value(), "2000-01-01");
        ASSERT_TRUE(parsed) << parsed.error().message;
        const json& back = parsed.value();
        EXPECT_EQ(back["subtotal"], t.subtotal);
        EXPECT_EQ(back["vat_amount"], t.vat);
        std::vector<rules::ItemAmounts> items;
        for (const json& item : back["items"])
            items.push_back({item["quantity"].get<double>(), item["unit_price"].get<double>(),
                             item["vat_rate"].get<double>()});
        const auto totals = rules::calculateInvoiceTotals(items, t.payer);
        EXPECT_EQ(totals.subtotal, t.subtotal);
        EXPECT_EQ(totals.vat_amount, t.vat);
        double rows = 0;
        for (const auto& row : rules::calculateVatBreakdown(items))
            rows += row.amount;
        EXPECT_EQ(rules::roundToCents(rows), t.vat);
    }
}

} // namespace
