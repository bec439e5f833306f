#pragma once

#include <string_view>

namespace quillora::qr {

// True for an ISO 13616 IBAN: a country of the IBAN registry, that country's length and BBAN
// pattern, and check digits that make the number 1 modulo 97. Blanks, hyphens and letter case
// are ignored.
bool isValidIban(std::string_view iban);

// True for an ISO 9362 BIC: four letters, a country code (ISO 3166-1 alpha-2 or "XK"), two
// letters or digits and an optional branch of three letters or digits; either letter case.
bool isValidBic(std::string_view bic);

// True for a currency code of the ISO 4217 form: exactly three upper-case letters A to Z.
bool isCurrencyCode(std::string_view code);

// True for a text of the form YYYY-MM-DD (digits only; the calendar is not checked).
bool isIsoDateText(std::string_view date);

} // namespace quillora::qr
