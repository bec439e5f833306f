// What an imported invoice's documents print as its document says, and when that stops: the
// stored lines are no longer the document's once they are edited.
#include "quillora/rules/statement.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace quillora;
using namespace quillora::rules;

// Two lines at 20 % and one at 10 %, with the document's rows rounded per line (84 480,17 where
// the rows computed from the lines give 84 480,16), and the metadata as the import stores it.
json importedInvoice() {
    // Sums to test against: 418172.9 + 218.37 = 418391.27 is the stated 20 % base, and 84480.17 +
    // 20 = 84500.17 is the stored VAT. In the settlement, 506901 − 1210 = 505691. The metadata is
    // a JSON string, as the import stores it.
    return json::parse(R"({
      "subtotal": 422400.83, "vat_amount": 84500.17, "total": 506901.00,
      "items": [
        {"quantity": 261, "unit_price": 1602.195, "vat_rate": 20, "line_total": 418172.9},
        {"quantity": 1000, "unit_price": 0.21837, "vat_rate": 20, "line_total": 218.37},
        {"quantity": 1, "unit_price": 4009.56, "vat_rate": 10, "line_total": 4009.56}],
      "isdoc_meta": "{\"tax\":{\"subtotals\":[{\"taxable_amount\":418391.27,\"tax_amount\":84480.17,\"tax_inclusive_amount\":502871.44,\"rate\":20},{\"taxable_amount\":4009.56,\"tax_amount\":20.0,\"tax_inclusive_amount\":4029.56,\"rate\":10}]},\"settlement\":{\"tax_inclusive_amount\":506901.00,\"already_claimed_tax_inclusive_amount\":1210,\"payable_rounding_amount\":0,\"payable_amount\":505691.00}}"
    })");
}

// A refused result and an empty row list both give an empty vector, so an expected {} means the
// documents compute their own rows.
std::vector<std::vector<double>> rowsOf(const std::optional<std::vector<VatBreakdownRow>>& rows) {
    std::vector<std::vector<double>> out;
    if (rows) {
        for (const auto& row : *rows)
            out.push_back({row.rate, row.base, row.amount});
    }
    return out;
}

TEST(Statement, StatedRowsHoldWhileTheLinesGiveThem) {
    struct Case {
        std::string name;
        std::function<void(json&)> change;
        std::vector<std::vector<double>> rows; // empty: the documents compute them
    };
    const std::vector<std::vector<double>> stated = {{20, 418391.27, 84480.17}, {10, 4009.56, 20}};
    const std::vector<Case> cases = {
        {"as imported", [](json&) {}, stated},
        {"metadata as an object",
         [](json& i) { i["isdoc_meta"] = json::parse(i["isdoc_meta"].get<std::string>()); },
         stated},
        {"a line total stored as text", [](json& i) { i["items"][2]["line_total"] = "4009.56"; },
         stated},
        {"a line's quantity changed",
         [](json& i) {
             // 262 × 1602.195 raises the 20 % base, so it no longer matches the stated 418391.27.
             i["items"][0]["quantity"] = 262;
             i["items"][0]["line_total"] = 262 * 1602.195;
         },
         {}},
        {"a line moved to another rate", [](json& i) { i["items"][1]["vat_rate"] = 10; }, {}},
        {"a line added",
         [](json& i) {
             // The extra 5 at 20 % makes that rate's base 418396.27, which differs from the stated
             // row.
             i["items"].push_back(
                 {{"quantity", 1}, {"unit_price", 5}, {"vat_rate", 20}, {"line_total", 5}});
         },
         {}},
        {"a rate of the lines the document has no row for",
         [](json& i) { i["items"][2]["vat_rate"] = 5; },
         {}},
        {"the stored VAT recomputed", [](json& i) { i["vat_amount"] = 84500.16; }, {}},
        {"without metadata", [](json& i) { i.erase("isdoc_meta"); }, {}},
        {"metadata that is no JSON", [](json& i) { i["isdoc_meta"] = "not json {"; }, {}},
        {"a row without its VAT",
         [](json& i) {
             // The one stated row's base of 1 matches no line's base, and no row exists for the 10
             // % line.
             i["isdoc_meta"] = R"({"tax":{"subtotals":[{"taxable_amount":1,"rate":20}]}})";
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json invoice = importedInvoice();
        // Each case edits a fresh copy of the invoice, so no change leaks into the next case.
        c.change(invoice);
        EXPECT_EQ(rowsOf(statedVatRows(parseInvoiceRecord(invoice))), c.rows);
    }
}

TEST(Statement, RowsOfOneRateAddUpAndZeroRowsOfNoLineAreLeftOut) {
    json invoice = json::parse(R"({"vat_amount": 3, "total": 23, "items": [
        {"quantity": 1, "unit_price": 10, "vat_rate": 21},
        {"quantity": 1, "unit_price": 10, "vat_rate": 21}],
      "isdoc_meta": {"tax": {"subtotals": [
        {"taxable_amount": 0, "tax_amount": 0, "rate": 12},
        {"taxable_amount": 10, "tax_amount": 1.5, "rate": 21},
        {"taxable_amount": 10, "tax_amount": 1.5, "rate": 21}]}}})");
    // The two 21 % rows merge into 21, 20, 3. The lines give 10 + 10 = 20 from quantity and price,
    // and 1.5 + 1.5 = 3 is the stored VAT. The all-zero 12 % row is dropped.
    EXPECT_EQ(rowsOf(statedVatRows(parseInvoiceRecord(invoice))),
              (std::vector<std::vector<double>>{{21, 20, 3}}));
    // A row with an amount at a rate no line has: the lines are no longer the document's.
    invoice["isdoc_meta"]["tax"]["subtotals"][0]["taxable_amount"] = 1;
    // The 12 % row now has a base of 1, which is no longer zero.
    EXPECT_FALSE(statedVatRows(parseInvoiceRecord(invoice)));
}

TEST(Statement, TheSettlementAsksForWhatIsLeft) {
    struct Case {
        std::string name;
        json total;
        json settlement; // null: no metadata
        std::optional<double> paidInAdvance;
        double toPay;
        bool printed;
    };
    // For example, 3872 − 2662 = 1210 paid in advance, and it is printed because due and total
    // differ. When nothing is deducted, the advance is 0 and nothing is printed. A total edited to
    // 4000 no longer matches the stated 3872, so the whole 4000 is due. Text "120" is not taken as
    // a number, so nothing is due but NaN.
    const std::vector<Case> cases = {
        {"advances paid it all, with a rounding", 396.58,
         R"({"tax_inclusive_amount": 396.58, "already_claimed_tax_inclusive_amount": 368.97,
             "paid_deposits_amount": -25.10, "payable_rounding_amount": -2.51,
             "payable_amount": 0})"_json,
         394.07, 0, true},
        {"an advance deducted", 3872,
         R"({"tax_inclusive_amount": 3872, "payable_amount": 2662})"_json, 1210, 2662, true},
        {"nothing deducted", 3872, R"({"tax_inclusive_amount": 3872, "payable_amount": 3872})"_json,
         0, 3872, false},
        {"the total changed by an edit", 4000,
         R"({"tax_inclusive_amount": 3872, "payable_amount": 2662})"_json, std::nullopt, 4000,
         false},
        {"no amount due stated", 3872, R"({"tax_inclusive_amount": 3872})"_json, std::nullopt, 3872,
         false},
        {"typed here", 120, nullptr, std::nullopt, 120, false},
        {"a total that is no number", "120", R"({"payable_amount": 0})"_json, std::nullopt, NAN,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no items and a stated total, only the totals decide whether the settlement holds.
        json invoice = {{"total", c.total}, {"items", json::array()}};
        if (!c.settlement.is_null())
            invoice["isdoc_meta"] = json{{"settlement", c.settlement}}.dump();
        const InvoiceRecord record = parseInvoiceRecord(invoice);
        const auto settlement = statedSettlement(record);
        EXPECT_EQ(settlement ? std::optional(settlement->paidInAdvance) : std::nullopt,
                  c.paidInAdvance);
        // NaN never equals itself, so it is checked with isnan.
        if (std::isnan(c.toPay))
            EXPECT_TRUE(std::isnan(amountToPay(record)));
        else
            EXPECT_EQ(amountToPay(record), c.toPay);
        EXPECT_EQ(printsSettlement(record), c.printed);
    }
}

TEST(Statement, WithoutTheDocumentsTotalTheSettlementHoldsWithTheStatedRows) {
    json invoice = importedInvoice();
    json meta = json::parse(invoice["isdoc_meta"].get<std::string>());
    // Without a stated total, the settlement holds only while the stated VAT rows still match the
    // lines.
    meta["settlement"].erase("tax_inclusive_amount");
    invoice["isdoc_meta"] = meta.dump();
    EXPECT_EQ(amountToPay(parseInvoiceRecord(invoice)), 505691.00);
    // Moving the 218.37 line to 10 % breaks both bases, so the settlement is refused and the full
    // total is due.
    invoice["items"][1]["vat_rate"] = 10;
    EXPECT_EQ(amountToPay(parseInvoiceRecord(invoice)), 506901.00);
}

TEST(Statement, ALinesAmountIsItsStoredTotal) {
    const auto amount = [](const char* item) {
        return lineAmount(parseInvoiceRecord(json{{"items", {json::parse(item)}}}).items[0]);
    };
    // The stored 418172.9 wins over 261 × 1602.195, which would give 418172.895.
    EXPECT_EQ(amount(R"({"quantity": 261, "unit_price": 1602.195, "line_total": 418172.9})"),
              418172.9);
    EXPECT_EQ(amount(R"({"quantity": 3, "unit_price": 0.1})"), 3 * 0.1);
    // A quantity that is neither a number nor numeric text yields NaN.
    EXPECT_TRUE(std::isnan(amount(R"({"quantity": "x", "unit_price": 1})")));
}

} // namespace
