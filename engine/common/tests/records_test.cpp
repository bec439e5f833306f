// The typed records' reading rules over one table of stored values.
#include "quillora/common/records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillora {
namespace {

using nlohmann::json;

// A stored value read by every rule, as the company's `is_vat_payer` (the one field all the rules
// apply to): absent when `stored` is discarded.
TEST(Records, EveryRuleOverEveryKindOfStoredValue) {
    struct Case {
        std::string name;
        json stored;
        std::string text;
        std::optional<std::string> printed;
        std::optional<double> number;
        std::optional<double> numeric; // numberOrNumericText
        bool whenSet, unlessCleared, unlessClearedText;
    };
    const json absent(json::value_t::discarded);
    const std::nullopt_t none = std::nullopt;
    const Case cases[] = {
        {"absent", absent, "", none, none, none, false, true, true},
        {"null", nullptr, "", none, none, none, false, false, false},
        {"true", true, "", none, none, none, true, true, true},
        {"false", false, "", none, none, none, false, false, false},
        {"1", 1, "", "1", 1, 1, true, true, true},
        {"0", 0, "", "0", 0, 0, false, false, false},
        {"fraction", 2.5, "", "2.5", 2.5, 2.5, true, true, true},
        {"integer beyond a double's digits", 12345678901234567890u, "", "12345678901234567890",
         12345678901234567890.0, 12345678901234567890.0, true, true, true},
        {"text 1", "1", "1", "1", none, 1, false, false, true},
        {"text 0", "0", "0", "0", none, 0, false, false, false},
        {"text true", "true", "true", "true", none, none, false, false, true},
        {"empty text", "", "", "", none, none, false, false, false},
        {"numeric text with blanks around it", " \t23\r\n ", " \t23\r\n ", " \t23\r\n ", none, 23,
         false, false, true},
        {"negative numeric text", "-1.5", "-1.5", "-1.5", none, -1.5, false, false, true},
        {"decimal comma", "12,5", "12,5", "12,5", none, none, false, false, false},
        {"plus sign", "+5", "+5", "+5", none, none, false, false, false},
        {"Infinity", "Infinity", "Infinity", "Infinity", none, none, false, false, false},
        {"NaN", "NaN", "NaN", "NaN", none, none, false, false, false},
        {"beyond a double", "1e400", "1e400", "1e400", none, none, false, false, false},
        {"object", json{{"a", 1}}, "", none, none, none, false, false, false},
        {"array", json::array({1}), "", none, none, none, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json record =
            c.stored.is_discarded() ? json::object() : json{{"is_vat_payer", c.stored}};
        const CompanyRecord company = parseCompanyRecord(record);
        const Field& field = company.isVatPayer;
        EXPECT_EQ(field.text(), c.text);
        EXPECT_EQ(field.printed(), c.printed);
        EXPECT_EQ(field.number(), c.number);
        EXPECT_EQ(field.numberOrNumericText(), c.numeric);
        EXPECT_EQ(isVatPayerWhenSet(company), c.whenSet);
        EXPECT_EQ(isVatPayerUnlessCleared(company), c.unlessCleared);
        EXPECT_EQ(isVatPayerUnlessClearedText(company), c.unlessClearedText);
    }
}

} // namespace
} // namespace quillora
