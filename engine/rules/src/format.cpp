/*
 * Formats money, unit prices, dates and payment methods for display, following JavaScript's rules.
 * toFixed rounds the exact binary value as JavaScript's Number.prototype.toFixed does, and
 * roundExactBinary reads that text back, so every amount is already rounded before ICU's number
 * formatter sees it. formatMoney does the currency and unit-price work, and the display variants
 * fall back to a plain ICU number followed by the stored code when the code is malformed. Dates
 * become a CalendarDay, either parsed by hand or taken from localtime_r, and snprintf writes them
 * out; an invalid day yields kInvalidTimeValue.
 */
#include "quillora/rules/format.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

namespace quillora::rules {

std::string toFixed(double amount, int digits) {
    if (std::isnan(amount)) {
        return "NaN";
    }
    if (std::isinf(amount)) {
        return amount > 0 ? "Infinity" : "-Infinity";
    }
    // A double has at most 1074 fraction digits, so this prints it exactly
    // (std::to_chars is independent of the C locale, unlike printf and strtod).
    std::array<char, 1200> exact{};
    // Formats the magnitude with all 1074 possible fraction digits, so the text is the exact
    // value; the sign is added back at the end, which makes halves round away from zero.
    const auto printed = std::to_chars(exact.data(), exact.data() + exact.size(), std::fabs(amount),
                                       std::chars_format::fixed, 1074);
    std::string text(exact.data(), printed.ptr);
    const std::size_t point = text.find('.');
    // Only the first dropped digit decides the rounding. Because the expansion is exact, '5' or
    // more means at least half: 1.005 is stored just below it, so the digit is '4' and the result
    // is "1.00".
    const char next = text[point + 1 + static_cast<std::size_t>(digits)];
    // With zero digits the point is dropped as well.
    text.resize(digits > 0 ? point + 1 + static_cast<std::size_t>(digits) : point);
    if (next >= '5') {
        std::size_t i = text.size();
        // Carry: the point is skipped, trailing nines become zeros and the first other digit is
        // raised; when every digit was a nine a '1' is prefixed ("99.9" with a dropped '6' becomes
        // "100.0").
        while (i > 0) {
            --i;
            if (text[i] == '.') {
                continue;
            }
            if (text[i] != '9') {
                ++text[i];
                break;
            }
            text[i] = '0';
            if (i == 0) {
                text.insert(text.begin(), '1');
            }
        }
    }
    // The sign follows the original value, so -0.001 gives "-0.00" while -0.0 (not below zero)
    // gives "0.00".
    if (amount < 0) {
        text.insert(text.begin(), '-');
    }
    return text;
}

namespace {

constexpr std::string_view kNoBreakSpace = "\u00a0";

icu::Locale moneyLocale(std::string_view locale) {
    // Any locale other than exactly "sk" is shown as Czech.
    return locale == "sk" ? icu::Locale("sk", "SK") : icu::Locale("cs", "CZ");
}

/// JavaScript's Number(amount.toFixed(digits)): toFixed's text read back as the
/// nearest double. Rounding the shortest decimal form instead would show 1.005 as 1,01.
double roundExactBinary(double amount, int digits) {
    if (std::isnan(amount)) {
        // x86 makes NaNs with the sign bit set (0 * inf) and ICU would show
        // them as "-NaN"; JavaScript has one NaN, shown without a sign.
        return std::numeric_limits<double>::quiet_NaN();
    }
    // These are returned unrounded.
    if (std::isinf(amount) || std::fabs(amount) >= 1e21) {
        return amount; // toFixed leaves these to ToString
    }
    const std::string text = toFixed(amount, digits);
    double rounded = 0;
    // Reads the decimal text back as its nearest double: 1.005 at two digits becomes "1.00" and
    // then 1.0.
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isWellFormedCurrency(std::string_view code) {
    if (code.size() != 3) {
        return false;
    }
    for (char c : code) {
        // Only ASCII letters pass, in either case, so "eur" is accepted and upper-cased later.
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

/// The upper-case, NUL-terminated UTF-16 form of a well-formed code, as ICU takes it.
std::array<char16_t, 4> currencyCode(std::string_view code) {
    std::array<char16_t, 4> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = code[i];
        // For a well-formed code, c >= 'a' means a lower-case letter; out[3] stays 0 as the
        // terminator.
        out[i] = static_cast<char16_t>(c >= 'a' ? c - 'a' + 'A' : c);
    }
    return out;
}

struct CalendarDay {
    int year;
    int month;
    int day;
};

int daysInMonth(int year, int month) {
    if (month == 2) {
        // Gregorian rule: 1900 is not a leap year, 2000 is.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
}

/// The day a "YYYY-MM-DD" head names; a time part may follow after " " or "T".
std::optional<CalendarDay> parseDay(std::string_view text) {
    // Fixed positions: "2024-02-29T10:00" passes, while "2024-2-9" is too short and "2024-02-29x"
    // has the wrong separator.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        (text.size() > 10 && text[10] != ' ' && text[10] != 'T')) {
        return std::nullopt;
    }
    const auto number = [&](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            // A sign, space or any other non-digit in a field rejects the whole text.
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    // The day is checked against its month's length, so "2023-02-29" fails and "2024-02-29"
    // passes.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month)) {
        return std::nullopt;
    }
    return CalendarDay{*year, *month, *day};
}

std::optional<CalendarDay> localDay(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    // Uses the process's local time zone, so one moment can give different days on different
    // machines.
    if (localtime_r(&seconds, &local) == nullptr) {
        return std::nullopt;
    }
    return CalendarDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

enum class DayOrder { DayMonthYear, YearMonthDay };

Result<std::string> writeDay(const std::optional<CalendarDay>& day, DayOrder order) {
    if (!day) {
        // Every unreadable day fails with the same text that the header exposes.
        return Error{std::string(kInvalidTimeValue)};
    }
    std::array<char, 32> out{};
    const int length = order == DayOrder::DayMonthYear
                           ? std::snprintf(out.data(), out.size(), "%02d.%02d.%04d", day->day,
                                           day->month, day->year)
                           : std::snprintf(out.data(), out.size(), "%04d-%02d-%02d", day->year,
                                           day->month, day->day);
    return std::string(out.data(), static_cast<std::size_t>(length));
}

} // namespace

namespace {

/// The most decimals a unit price is shown with.
constexpr int kUnitPriceDecimals = 6;

/// Money text with the currency's own decimals, or, for `maxDecimals` above them, with as many
/// of the amount's decimals as it has up to `maxDecimals` (a unit price).
Result<std::string> formatMoney(double amount, std::string_view locale, std::string_view currency,
                                int maxDecimals) {
    // A malformed code fails here, before ICU is asked about it.
    if (!isWellFormedCurrency(currency)) {
        return Error{"Invalid currency code: " + std::string(currency)};
    }
    const std::array<char16_t, 4> code = currencyCode(currency);
    UErrorCode status = U_ZERO_ERROR;
    // The currency's own decimals, for example two for EUR; one status is shared with the
    // CurrencyUnit, so either failure is caught below.
    const int32_t digits = ucurr_getDefaultFractionDigits(code.data(), &status);
    icu::CurrencyUnit unit(code.data(), status);
    if (U_FAILURE(status)) {
        return Error{std::string("ICU cannot use currency ") + std::string(currency) + ": " +
                     u_errorName(status)};
    }
    // Intl's defaults: the currency's own decimals, grouping "auto", halves
    // away from zero (which never applies once the amount is pre-rounded).
    auto formatter = icu::number::NumberFormatter::withLocale(moneyLocale(locale))
                         .unit(unit)
                         .roundingMode(UNUM_ROUND_HALFUP);
    // For currency text maxDecimals is 0 and shown equals digits. For a EUR unit price shown is 6,
    // the precision becomes two to six decimals, 166.9 shows 166,90 € and 1.0793 shows 1,0793 €.
    const int32_t shown = std::max<int32_t>(digits, maxDecimals);
    if (shown > digits) {
        formatter = formatter.precision(icu::number::Precision::minMaxFraction(digits, shown));
    }
    // Pre-rounding to `shown` with toFixed's exact-binary rule means ICU's own half-up rounding
    // never meets a tie.
    const auto formatted = formatter.formatDouble(roundExactBinary(amount, shown), status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) {
        return Error{std::string("ICU cannot format money: ") + u_errorName(status)};
    }
    return toUtf8(text);
}

/// formatMoney that never fails: with a malformed currency code the amount with two to
/// `maxDecimals` decimals (two when that is less) followed by the code as stored.
std::string displayMoney(double amount, std::string_view locale, std::string_view currency,
                         int maxDecimals) {
    Result<std::string> money = formatMoney(amount, locale, currency, maxDecimals);
    if (money) {
        return std::move(money).value();
    }
    // Fallback: with code "EURO" an amount of 12.5 shows "12,50" followed by U+00A0 and "EURO"; an
    // empty code adds no suffix, and an ICU failure leaves only the suffix.
    const int shown = std::max(2, maxDecimals);
    UErrorCode status = U_ZERO_ERROR;
    const auto formatter = icu::number::NumberFormatter::withLocale(moneyLocale(locale))
                               .precision(icu::number::Precision::minMaxFraction(2, shown))
                               .roundingMode(UNUM_ROUND_HALFUP);
    const icu::UnicodeString plain =
        formatter.formatDouble(roundExactBinary(amount, shown), status).toString(status);
    std::string text = U_SUCCESS(status) ? toUtf8(plain) : std::string();
    if (!currency.empty()) {
        text.append(kNoBreakSpace).append(currency);
    }
    return text;
}

} // namespace

Result<std::string> formatCurrency(double amount, std::string_view locale,
                                   std::string_view currency) {
    return formatMoney(amount, locale, currency, 0);
}

std::string displayCurrency(double amount, std::string_view locale, std::string_view currency) {
    return displayMoney(amount, locale, currency, 0);
}

Result<std::string> formatUnitPrice(double amount, std::string_view locale,
                                    std::string_view currency) {
    return formatMoney(amount, locale, currency, kUnitPriceDecimals);
}

std::string displayUnitPrice(double amount, std::string_view locale, std::string_view currency) {
    return displayMoney(amount, locale, currency, kUnitPriceDecimals);
}

std::string plainUnitPrice(double amount) {
    // Six decimals, then zeros stripped while more than two remain: 12.5 gives "12.500000" and
    // then "12.50". "NaN" and "Infinity" have no point and are returned as they are.
    std::string text = toFixed(amount, kUnitPriceDecimals);
    const std::size_t point = text.find('.');
    if (point == std::string::npos) {
        return text;
    }
    while (text.size() > point + 3 && text.back() == '0') {
        text.pop_back();
    }
    return text;
}

Result<std::string> formatDate(std::string_view text) {
    return writeDay(parseDay(text), DayOrder::DayMonthYear);
}

Result<std::string> formatDate(std::chrono::system_clock::time_point moment) {
    return writeDay(localDay(moment), DayOrder::DayMonthYear);
}

std::string displayDate(std::string_view text) {
    Result<std::string> date = formatDate(text);
    // A text that names no valid day is returned unchanged.
    return date ? std::move(date).value() : std::string(text);
}

std::string getPaymentMethodLabel(std::string_view method, std::string_view language) {
    struct Label {
        std::string_view method;
        std::string_view sk;
        std::string_view cz;
        std::string_view en;
    };
    static constexpr std::array<Label, 3> kLabels{{
        {"bank_transfer", "Bankový prevod", "Bankovní převod", "Bank Transfer"},
        {"cash", "Hotovosť", "Hotovost", "Cash"},
        {"card", "Platobná karta", "Platební karta", "Card"},
    }};
    // Linear lookup. A known method with an unknown language falls out of the loop and returns the
    // method itself, as does any unknown or empty method.
    for (const Label& label : kLabels) {
        if (label.method != method) {
            continue;
        }
        if (language == "sk") {
            return std::string(label.sk);
        }
        if (language == "cz") {
            return std::string(label.cz);
        }
        if (language == "en") {
            return std::string(label.en);
        }
    }
    return std::string(method);
}

double roundMoney(double amount, std::string_view currency) {
    // Two decimals stay when the code is malformed or ICU cannot give its decimals; 100.005 EUR is
    // stored just below the half, so it gives 100.
    int32_t digits = 2;
    if (isWellFormedCurrency(currency)) {
        const std::array<char16_t, 4> code = currencyCode(currency);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t own = ucurr_getDefaultFractionDigits(code.data(), &status);
        if (U_SUCCESS(status)) {
            digits = own;
        }
    }
    return roundExactBinary(amount, digits);
}

} // namespace quillora::rules
