// The engine's half of the invoice rules, held to the same tables of cases as
// the page (tests/cases/*.json). The Formatting suite (dates and money) is
// registered once per time zone; everything else does not read the clock's
// zone and runs once.
#include "quillora/rules/arithmetic.h"
#include "quillora/rules/format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace quillora::rules;

// Paths are relative to QUILLORA_CASES_DIR. On a missing file the failure is recorded and an empty
// object returned, so the test's later at() lookups throw and gtest ends that test.
json loadCases(const std::string& file) {
    std::ifstream in(std::string(QUILLORA_CASES_DIR) + "/" + file);
    if (!in) {
        ADD_FAILURE() << "cannot open " << file;
        return json::object();
    }
    return json::parse(in);
}

/// A number of the tables: JSON numbers, or "NaN", "Infinity", "-Infinity", "-0".
double value(const json& v) {
    if (v.is_number()) {
        return v.get<double>();
    }
    const auto text = v.get<std::string>();
    if (text == "NaN") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == "Infinity") {
        return std::numeric_limits<double>::infinity();
    }
    if (text == "-Infinity") {
        return -std::numeric_limits<double>::infinity();
    }
    if (text == "-0") {
        return -0.0;
    }
    // Unknown text is recorded as a failure and yields 0, so the case goes on and fails on its
    // comparison rather than aborting.
    ADD_FAILURE() << "not a number: " << text;
    return 0;
}

/// Shortest round-trip text, so that comparing texts compares doubles exactly
/// (distinct doubles, -0 included, give distinct texts).
std::string exact(double v) {
    if (std::isnan(v)) {
        return "NaN";
    }
    // Zeros are spelled out so that the sign of -0.0 shows as "-0", which then compares unequal to
    // "0".
    if (v == 0) {
        return std::signbit(v) ? "-0" : "0";
    }
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back to the same double; 64
    // bytes exceeds any such text.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

std::vector<std::string> exactAll(std::initializer_list<double> values) {
    std::vector<std::string> out;
    for (double v : values) {
        out.push_back(exact(v));
    }
    return out;
}

// Table values go through the same value and exact conversions, so expected and computed numbers
// compare as identical texts.
std::vector<std::string> wantAll(const json& values) {
    std::vector<std::string> out;
    for (const json& v : values) {
        out.push_back(exact(value(v)));
    }
    return out;
}

// Each item is a triple, taken in the order ItemAmounts declares its fields.
std::vector<ItemAmounts> itemsOf(const json& c) {
    std::vector<ItemAmounts> items;
    for (const json& item : c.at("items")) {
        items.push_back({value(item.at(0)), value(item.at(1)), value(item.at(2))});
    }
    return items;
}

std::vector<std::string> totalsOf(const InvoiceTotals& t) {
    return exactAll({t.subtotal, t.vat_amount, t.total});
}

// The three totals are gathered in the same order totalsOf uses, so the two vectors compare field
// by field.
std::vector<std::string> wantTotals(const json& t) {
    return wantAll(json::array({t.at("subtotal"), t.at("vat_amount"), t.at("total")}));
}

TEST(Arithmetic, RoundToCents) {
    const json table = loadCases("invoice_arithmetic.json");
    for (const json& c : table.at("rounding")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        // The comparison is exact, so a result of -0 where the table says 0 fails.
        EXPECT_EQ(exact(roundToCents(value(c.at("amount")))), exact(value(c.at("cents"))));
    }
}

TEST(Arithmetic, Invoices) {
    const json table = loadCases("invoice_arithmetic.json");
    for (const json& c : table.at("invoices")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const std::vector<ItemAmounts> items = itemsOf(c);
        if (c.contains("lines")) {
            // ASSERT ends this case at once, since indexing the lines below would otherwise run
            // past the table.
            ASSERT_EQ(c.at("lines").size(), items.size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                EXPECT_EQ(exactAll({calculateLineTotal(items[i]), calculateLineVat(items[i])}),
                          wantAll(c.at("lines").at(i)))
                    << "line " << i;
            }
        }
        // The call without a payer flag is held to the default totals, and the explicit false to
        // the non-payer totals.
        EXPECT_EQ(totalsOf(calculateInvoiceTotals(items)), wantTotals(c.at("totals")));
        EXPECT_EQ(totalsOf(calculateInvoiceTotals(items, false)),
                  wantTotals(c.at("nonPayerTotals")));

        std::vector<std::vector<std::string>> rows;
        for (const VatBreakdownRow& row : calculateVatBreakdown(items)) {
            rows.push_back(exactAll({row.rate, row.base, row.amount}));
        }
        std::vector<std::vector<std::string>> want;
        for (const json& row : c.at("breakdown")) {
            want.push_back(wantAll(row));
        }
        // Rows are compared as ordered lists, so the breakdown's order of rates is part of what is
        // tested.
        EXPECT_EQ(rows, want);
    }
}

TEST(Formatting, Money) {
    const json table = loadCases("presentation.json");
    for (const json& c : table.at("money")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const double amount = value(c.at("amount"));
        const std::string locale = c.value("locale", "");
        // A case without a currency calls the overloads that lack the argument, so their default
        // currency is tested too.
        const bool defaultCurrency = !c.contains("currency");
        const std::string currency = c.value("currency", "");
        const quillora::Result<std::string> money = defaultCurrency
                                                        ? formatCurrency(amount, locale)
                                                        : formatCurrency(amount, locale, currency);
        const std::string shown = defaultCurrency ? displayCurrency(amount, locale)
                                                  : displayCurrency(amount, locale, currency);
        if (c.value("error", false)) {
            // Refused by the code's form, before ICU is asked.
            EXPECT_EQ(money ? "" : money.error().message, "Invalid currency code: " + currency);
            // Even for a refused code, display must give the table's fallback text.
            EXPECT_EQ(shown, c.at("display").get<std::string>());
        } else {
            EXPECT_TRUE(money.ok()) << (money ? "" : money.error().message);
            EXPECT_EQ(money.valueOr(""), c.at("text").get<std::string>());
            // For valid input, display must match the formatted text exactly.
            EXPECT_EQ(shown, c.at("text").get<std::string>());
        }
    }
}

TEST(Formatting, NegativeNaNIsShownWithoutSign) {
    // What 0 * infinity gives on x86; a JavaScript page only ever shows "NaN".
    const double negativeNaN = -std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(std::signbit(negativeNaN));
    // The sign is dropped and a non-breaking space separates "NaN" from the currency symbol.
    EXPECT_EQ(formatCurrency(negativeNaN, "sk").valueOr(""), "NaN\u00a0€");
    EXPECT_EQ(formatCurrency(0 * std::numeric_limits<double>::infinity(), "cz", "CZK").valueOr(""),
              "NaN\u00a0Kč");
}

TEST(Formatting, ToFixedRoundsTheExactBinaryValue) {
    struct Case {
        double amount;
        int digits;
        std::string want;
    };
    const Case cases[] = {
        {1.005, 2, "1.00"},   // the double lies just below 1.005
        {0.125, 2, "0.13"},   // an exact tie goes away from zero
        {-0.125, 2, "-0.13"}, // on both sides
        {2.675, 2, "2.67"},   // just below
        {0.30000000000000004, 2, "0.30"},
        {-0.001, 2, "-0.00"},    // as JavaScript writes it
        {999.995, 2, "1000.00"}, // just above: carries into a new digit
        {12, 0, "12"},
        // Three decimals, as the dinar-like currencies have them.
        {0.0625, 3, "0.063"}, // an exact tie
        {1.0005, 3, "1.000"}, // the double lies just below the tie
        {-2.0015, 3, "-2.002"},
        {std::nan(""), 2, "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        // Each case is traced by its expected text, which identifies it in a failure report.
        EXPECT_EQ(toFixed(c.amount, c.digits), c.want);
    }
}

TEST(Formatting, StoredDates) {
    const json table = loadCases("presentation.json");
    for (const json& c : table.at("dates")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const std::string text = c.at("text").get<std::string>();
        const quillora::Result<std::string> date = formatDate(text);
        if (c.value("error", false)) {
            EXPECT_EQ(date ? "" : date.error().message, kInvalidTimeValue);
            EXPECT_EQ(displayDate(text), c.at("display").get<std::string>());
        } else {
            EXPECT_EQ(date.valueOr("failed"), c.at("date").get<std::string>());
            EXPECT_EQ(displayDate(text), c.at("date").get<std::string>());
        }
    }
}

// mktime reads the fields as local time in the process's zone, and tm_isdst = -1 lets it decide
// whether daylight saving applies. The same wall-clock moment is therefore a different instant
// under each TZ.
std::chrono::system_clock::time_point localMoment(int year, int month, int day, int hour,
                                                  int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// The moments lie one second from midnight on either side, so the wrong zone would show the
// neighbouring day. The due-date case adds 14 days to noon, reaching 06.03.2025, which a one-hour
// offset cannot move off that date.
TEST(Formatting, MomentsAreTheirLocalDay) {
    struct Case {
        const char* name;
        std::chrono::system_clock::time_point moment;
        const char* date;
    };
    const Case cases[] = {
        {"just after local midnight", localMoment(2025, 1, 1, 0, 0, 1), "01.01.2025"},
        {"just before local midnight", localMoment(2024, 12, 31, 23, 59, 59), "31.12.2024"},
        {"due date: 336 hours later", localMoment(2025, 2, 20, 12, 0, 0) + std::chrono::hours(336),
         "06.03.2025"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatDate(c.moment).valueOr("failed"), c.date);
    }
}

// The test skips unless TZ is set. For zones it does not name, it checks nothing beyond
// localtime_r succeeding.
TEST(Formatting, TimeZoneAskedForIsInEffect) {
    const char* zone = std::getenv("TZ");
    if (zone == nullptr) {
        GTEST_SKIP() << "TZ not set";
    }
    const std::time_t newYearUtc = 1735689600; // 2025-01-01T00:00:00Z
    std::tm local{};
    ASSERT_NE(localtime_r(&newYearUtc, &local), nullptr);
    const std::string name = zone;
    if (name == "America/Los_Angeles") {
        // UTC−8 in winter puts the new year's first instant at 16:00 on 31 December.
        EXPECT_EQ(local.tm_mday, 31);
        EXPECT_EQ(local.tm_hour, 16);
    } else if (name == "Asia/Tokyo") {
        EXPECT_EQ(local.tm_hour, 9);
    } else if (name == "UTC") {
        EXPECT_EQ(local.tm_hour, 0);
    }
}

TEST(Presentation, PlainAmounts) {
    const json table = loadCases("presentation.json");
    for (const json& c : table.at("plainAmounts")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        // Plain amounts are always shown with two decimals.
        EXPECT_EQ(toFixed(value(c.at("amount")), 2), c.at("text").get<std::string>());
    }
}

TEST(Presentation, UnitPrices) {
    const json table = loadCases("presentation.json");
    for (const json& c : table.at("unitPrices")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const double amount = value(c.at("amount"));
        const std::string locale = c.at("locale").get<std::string>();
        const std::string currency = c.at("currency").get<std::string>();
        EXPECT_EQ(formatUnitPrice(amount, locale, currency).valueOr("failed"),
                  c.at("text").get<std::string>());
        EXPECT_EQ(displayUnitPrice(amount, locale, currency), c.at("text").get<std::string>());
        EXPECT_EQ(plainUnitPrice(amount), c.at("plain").get<std::string>());
    }
    // "E1" is refused as a currency code, so the formatted result is an error.
    EXPECT_FALSE(formatUnitPrice(1.5, "sk", "E1"));
    // The display still shows the price, with its four decimals and the code as given, in place of
    // a symbol.
    EXPECT_EQ(displayUnitPrice(1.0793, "sk", "E1"), "1,0793\u00a0E1");
}

TEST(Presentation, PaymentMethodLabels) {
    const json table = loadCases("presentation.json");
    for (const json& c : table.at("paymentMethods")) {
        const std::string method = c.at("method").get<std::string>();
        const std::string language = c.at("language").get<std::string>();
        SCOPED_TRACE(method + " in " + language);
        // Each method's label is checked per language as the table lists it.
        EXPECT_EQ(getPaymentMethodLabel(method, language), c.at("label").get<std::string>());
    }
}

} // namespace
