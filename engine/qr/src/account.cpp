/*
 * Checks bank-account and code texts against fixed rules and tables. An IBAN is folded to upper
 * case without blanks or hyphens, then looked up in the registry table, matched run by run against
 * its country's BBAN structure, and finally reduced modulo 97. A BIC is checked by length and
 * character class, and its country against the ISO 3166-1 list. The currency and date checks look
 * only at the shape of the text. The helpers below test ASCII ranges only, so no letter outside A
 * to Z ever counts as a letter.
 */
#include "quillora/qr/account.h"

#include <algorithm>
#include <array>
#include <string>

namespace quillora::qr {

namespace {

// Plain range tests on ASCII, so the result never depends on the locale.
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isUpperOrDigit(char c) {
    return isUpper(c) || isDigit(c);
}

// One registry row: the two-letter country and the BBAN structure that matchesBban reads; the full
// IBAN length is 4 plus the counts of its runs.
struct IbanCountry {
    std::string_view code;
    // The BBAN as the IBAN registry writes it: runs of "<count>!<kind>", where kind is n
    // (digits), a (upper-case letters) or c (letters or digits).
    std::string_view bban;
};

// The IBAN registry (ISO 13616), country and BBAN structure.
constexpr std::array kIbanCountries{
    IbanCountry{"AD", "4!n4!n12!c"},       IbanCountry{"AE", "3!n16!n"},
    IbanCountry{"AL", "8!n16!c"},          IbanCountry{"AT", "5!n11!n"},
    IbanCountry{"AZ", "4!a20!c"},          IbanCountry{"BA", "3!n3!n8!n2!n"},
    IbanCountry{"BE", "3!n7!n2!n"},        IbanCountry{"BG", "4!a4!n2!n8!c"},
    IbanCountry{"BH", "4!a14!c"},          IbanCountry{"BI", "5!n5!n11!n2!n"},
    IbanCountry{"BR", "8!n5!n10!n1!a1!c"}, IbanCountry{"BY", "4!c4!n16!c"},
    IbanCountry{"CH", "5!n12!c"},          IbanCountry{"CR", "4!n14!n"},
    IbanCountry{"CY", "3!n5!n16!c"},       IbanCountry{"CZ", "4!n6!n10!n"},
    IbanCountry{"DE", "8!n10!n"},          IbanCountry{"DJ", "5!n5!n11!n2!n"},
    IbanCountry{"DK", "4!n9!n1!n"},        IbanCountry{"DO", "4!c20!n"},
    IbanCountry{"EE", "2!n2!n11!n1!n"},    IbanCountry{"EG", "4!n4!n17!n"},
    IbanCountry{"ES", "4!n4!n1!n1!n10!n"}, IbanCountry{"FI", "3!n11!n"},
    IbanCountry{"FK", "2!a12!n"},          IbanCountry{"FO", "4!n9!n1!n"},
    IbanCountry{"FR", "5!n5!n11!c2!n"},    IbanCountry{"GB", "4!a6!n8!n"},
    IbanCountry{"GE", "2!a16!n"},          IbanCountry{"GI", "4!a15!c"},
    IbanCountry{"GL", "4!n9!n1!n"},        IbanCountry{"GR", "3!n4!n16!c"},
    IbanCountry{"GT", "4!c20!c"},          IbanCountry{"HR", "7!n10!n"},
    IbanCountry{"HU", "3!n4!n1!n15!n1!n"}, IbanCountry{"IE", "4!a6!n8!n"},
    IbanCountry{"IL", "3!n3!n13!n"},       IbanCountry{"IQ", "4!a3!n12!n"},
    IbanCountry{"IS", "4!n2!n6!n10!n"},    IbanCountry{"IT", "1!a5!n5!n12!c"},
    IbanCountry{"JO", "4!a4!n18!c"},       IbanCountry{"KW", "4!a22!c"},
    IbanCountry{"KZ", "3!n13!c"},          IbanCountry{"LB", "4!n20!c"},
    IbanCountry{"LC", "4!a24!c"},          IbanCountry{"LI", "5!n12!c"},
    IbanCountry{"LT", "5!n11!n"},          IbanCountry{"LU", "3!n13!c"},
    IbanCountry{"LV", "4!a13!c"},          IbanCountry{"LY", "3!n3!n15!n"},
    IbanCountry{"MC", "5!n5!n11!c2!n"},    IbanCountry{"MD", "2!c18!c"},
    IbanCountry{"ME", "3!n13!n2!n"},       IbanCountry{"MK", "3!n10!c2!n"},
    IbanCountry{"MN", "4!n12!n"},          IbanCountry{"MR", "5!n5!n11!n2!n"},
    IbanCountry{"MT", "4!a5!n18!c"},       IbanCountry{"MU", "4!a2!n2!n12!n3!n3!a"},
    IbanCountry{"NI", "4!a20!n"},          IbanCountry{"NL", "4!a10!n"},
    IbanCountry{"NO", "4!n6!n1!n"},        IbanCountry{"OM", "3!n16!c"},
    IbanCountry{"PK", "4!a16!c"},          IbanCountry{"PL", "8!n16!n"},
    IbanCountry{"PS", "4!a21!c"},          IbanCountry{"PT", "4!n4!n11!n2!n"},
    IbanCountry{"QA", "4!a21!c"},          IbanCountry{"RO", "4!a16!c"},
    IbanCountry{"RS", "3!n13!n2!n"},       IbanCountry{"RU", "9!n5!n15!c"},
    IbanCountry{"SA", "2!n18!c"},          IbanCountry{"SC", "4!a2!n2!n16!n3!a"},
    IbanCountry{"SD", "2!n12!n"},          IbanCountry{"SE", "3!n16!n1!n"},
    IbanCountry{"SI", "5!n8!n2!n"},        IbanCountry{"SK", "4!n6!n10!n"},
    IbanCountry{"SM", "1!a5!n5!n12!c"},    IbanCountry{"SO", "4!n3!n12!n"},
    IbanCountry{"ST", "4!n4!n11!n2!n"},    IbanCountry{"SV", "4!a20!n"},
    IbanCountry{"TL", "3!n14!n2!n"},       IbanCountry{"TN", "2!n3!n13!n2!n"},
    IbanCountry{"TR", "5!n1!n16!c"},       IbanCountry{"UA", "6!n19!c"},
    IbanCountry{"VA", "3!n15!n"},          IbanCountry{"VG", "4!a16!n"},
    IbanCountry{"XK", "4!n10!n2!n"},
};

// ISO 3166-1 alpha-2, officially assigned codes.
constexpr std::string_view kCountryCodes =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ "
    "BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM "
    "DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS "
    "GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN "
    "KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ "
    "MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM "
    "PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV "
    "SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI "
    "VN VU WF WS YE YT ZA ZM ZW";

// Codes sit at every third position (two letters, then a blank); the bound i + 2 <= size still
// reaches the last code, which has no blank after it.
bool isCountryCode(std::string_view code) {
    if (code.size() != 2 || !isUpper(code[0]) || !isUpper(code[1])) {
        return false;
    }
    for (std::size_t i = 0; i + 2 <= kCountryCodes.size(); i += 3) {
        if (kCountryCodes.substr(i, 2) == code) {
            return true;
        }
    }
    return false;
}

// Walks the structure and the BBAN together: each run gives a count and a kind, the next count
// BBAN characters must all be of that kind, and pos moves on by count. Because the BBAN must end
// exactly where the structure does, this also enforces the country's IBAN length. Example: "CZ"
// has "4!n6!n10!n", so its BBAN is 20 digits and a Czech IBAN has 24 characters.
bool matchesBban(std::string_view bban, std::string_view structure) {
    std::size_t pos = 0;
    std::size_t i = 0;
    while (i < structure.size()) {
        std::size_t count = 0;
        // Reads the run's decimal count, which may have two digits as in "12!c".
        while (i < structure.size() && isDigit(structure[i])) {
            count = count * 10 + static_cast<std::size_t>(structure[i] - '0');
            ++i;
        }
        const char kind = structure[i + 1]; // skip the "!"
        i += 2;
        // A BBAN shorter than the structure fails here, before any character past its end is read.
        if (pos + count > bban.size()) {
            return false;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const char c = bban[pos + k];
            // Any kind other than n or a allows upper-case letters or digits; lower case never
            // fits, but isValidIban has already folded the text.
            const bool fits = kind == 'n'   ? isDigit(c)
                              : kind == 'a' ? isUpper(c)
                                            : isUpperOrDigit(c);
            if (!fits) {
                return false;
            }
        }
        pos += count;
    }
    // Characters left over mean the IBAN is longer than its country allows.
    return pos == bban.size();
}

} // namespace

// Builds one folded copy so that the lookup, the BBAN match and the checksum all see the same
// text; characters other than blanks and hyphens are kept, and any stray ones then fail the BBAN
// match.
bool isValidIban(std::string_view iban) {
    std::string s;
    for (char c : iban) {
        if (c == ' ' || c == '-') {
            continue;
        }
        s.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // The text needs at least a country, two check digits and one BBAN character, and the check
    // digits must be digits before the checksum runs.
    if (s.size() < 5 || !isDigit(s[2]) || !isDigit(s[3])) {
        return false;
    }
    // The country is checked only through the registry table, so a country missing from it fails
    // even when the checksum would hold.
    const std::string_view country = std::string_view(s).substr(0, 2);
    const auto* entry = std::find_if(kIbanCountries.begin(), kIbanCountries.end(),
                                     [&](const IbanCountry& e) { return e.code == country; });
    if (entry == kIbanCountries.end() || !matchesBban(std::string_view(s).substr(4), entry->bban)) {
        return false;
    }
    // Mod 97 over the rearranged number, letters counting as 10 to 35, digit by digit.
    const std::string rearranged = s.substr(4) + s.substr(0, 4);
    // Folding in one digit, or one two-digit letter value, at a time keeps remainder below 97, so
    // it cannot overflow however long the text is. Example: "GB82WEST12345698765432" is rearranged
    // to "WEST12345698765432GB82", and its letters W, E, S, T, G, B enter as 32, 14, 28, 29, 16,
    // 11.
    unsigned remainder = 0;
    for (char c : rearranged) {
        if (isDigit(c)) {
            remainder = (remainder * 10 + static_cast<unsigned>(c - '0')) % 97;
        } else {
            // A letter's value has two decimal digits, hence the shift by 100 rather than 10.
            remainder = (remainder * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97;
        }
    }
    return remainder == 1;
}

// The length is tested first, so the loops can index positions 0 to 5 and read the country at 4
// and 5 without further bounds checks.
bool isValidBic(std::string_view bic) {
    if (bic.size() != 8 && bic.size() != 11) {
        return false;
    }
    std::string s;
    for (char c : bic) {
        s.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // Positions 0 to 5 hold the four-letter institution code and the country, all letters.
    for (std::size_t i = 0; i < 6; ++i) {
        if (!isUpper(s[i])) {
            return false;
        }
    }
    // The location and the optional branch may mix letters and digits.
    for (std::size_t i = 6; i < s.size(); ++i) {
        if (!isUpperOrDigit(s[i])) {
            return false;
        }
    }
    // "XK" is accepted separately because the list above holds only officially assigned codes.
    const std::string_view country = std::string_view(s).substr(4, 2);
    return country == "XK" || isCountryCode(country);
}

// Only the form is checked: any three upper-case letters pass, and lower case fails.
bool isCurrencyCode(std::string_view code) {
    return code.size() == 3 && std::all_of(code.begin(), code.end(), isUpper);
}

// The separators are checked first, then the eight digit positions; "9999-99-99" passes.
bool isIsoDateText(std::string_view date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
        return false;
    }
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (!isDigit(date[i])) {
            return false;
        }
    }
    return true;
}

} // namespace quillora::qr
