// Presentation of money, dates, VAT rates, payment methods and statuses, the
// twin of web/lib/invoices/format.ts; both are held to tests/cases/presentation.json.
// Money is formatted with the system ICU, as the web view's Intl does.
#pragma once

#include "quillora/common/result.h"

#include <chrono>
#include <string>
#include <string_view>

namespace quillora::rules {

/// The failure text of a date that names no valid calendar day.
inline constexpr std::string_view kInvalidTimeValue = "Invalid time value";

/// Money text in the convention of the company's country: locale "sk" uses
/// sk-SK, every other value (also empty) cs-CZ. The exact binary value is first
/// rounded to the currency's standard decimals with halves away from zero
/// (1.005 shows 1,00 and 0.125 shows 0,13), then formatted by ICU; spaces are
/// U+00A0. Fails when `currency` is not three ASCII letters.
[[nodiscard]] Result<std::string> formatCurrency(double amount, std::string_view locale,
                                                 std::string_view currency = "EUR");

/// formatCurrency that never fails: with a malformed currency code it shows the
/// amount with two decimals followed by the code as stored.
[[nodiscard]] std::string displayCurrency(double amount, std::string_view locale,
                                          std::string_view currency = "EUR");

/// A unit price as money, with its own decimals: the exact binary value rounded
/// to six decimals (halves away from zero), shown with at least the currency's
/// standard decimals and at most six, trailing zeros beyond the currency's
/// dropped (1.0793 shows 1,0793 €, 166.9 shows 166,90 €), so that a printed
/// quantity times the printed price gives the printed line amount. Otherwise as
/// formatCurrency, whose failures it shares.
[[nodiscard]] Result<std::string> formatUnitPrice(double amount, std::string_view locale,
                                                  std::string_view currency = "EUR");

/// formatUnitPrice that never fails: with a malformed currency code the price
/// with its decimals followed by the code as stored, as displayCurrency does.
[[nodiscard]] std::string displayUnitPrice(double amount, std::string_view locale,
                                           std::string_view currency = "EUR");

/// A unit price with a point and no grouping, as plain amounts are written: toFixed
/// to six decimals with trailing zeros beyond two dropped ("1.0793", "12.50").
[[nodiscard]] std::string plainUnitPrice(double amount);

/// "dd.MM.yyyy" of the calendar day that a "YYYY-MM-DD" text names (a time part
/// after " " or "T" is ignored; no time zone is ever applied). Fails with
/// kInvalidTimeValue for a text that names no valid day.
[[nodiscard]] Result<std::string> formatDate(std::string_view text);
/// "dd.MM.yyyy" of the moment's calendar day in the local time zone.
[[nodiscard]] Result<std::string> formatDate(std::chrono::system_clock::time_point moment);

/// formatDate that never fails: a text naming no valid day is shown as stored.
[[nodiscard]] std::string displayDate(std::string_view text);

/// Label of a payment-method code in "sk", "cz" or "en"; "" for an empty
/// method; any other method (an imported text) or language gives the method.
[[nodiscard]] std::string getPaymentMethodLabel(std::string_view method, std::string_view language);

/// The amount as formatCurrency and displayCurrency show it: the exact binary
/// value rounded to the currency's standard decimals (two for a code that is
/// not three letters), halves away from zero. A payment code carries this
/// value, so it asks for exactly the printed sum (100.005 gives 100, not 100.01).
[[nodiscard]] double roundMoney(double amount, std::string_view currency);

/// JavaScript's amount.toFixed(digits) (0 to 20 digits): the exact binary value
/// rounded to `digits` decimals, halves away from zero (1.005 gives "1.00",
/// 0.125 gives "0.13", -0.125 gives "-0.13", -0.001 gives "-0.00"), "." as the separator, no
/// grouping; "NaN" and "Infinity" as JavaScript writes them. Unlike toFixed it
/// never switches to an exponent for amounts of 1e21 and beyond.
[[nodiscard]] std::string toFixed(double amount, int digits);

} // namespace quillora::rules
