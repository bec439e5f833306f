/*
 * Table-driven checks of the account validators isValidIban, isValidBic, isCurrencyCode and
 * isIsoDateText. Each case pairs an input with the expected verdict. SCOPED_TRACE names the case,
 * so a failure shows which rule broke.
 */
#include "quillora/qr/account.h"

#include <gtest/gtest.h>

#include <string>

namespace quillora::qr {
namespace {

struct Case {
    std::string name;
    std::string input;
    bool want;
};

// Most refused inputs keep correct mod-97 check digits, so each one fails on a single other rule:
// a letter where digits go, digits where letters go, a length short for the country, or a country
// outside the registry. Blanks, hyphens and lower case are ignored before any check.
TEST(QrAccount, IbanFollowsTheRegistryAndCheckDigits) {
    const Case cases[] = {
        {"Slovak", "SK3112000000198742637541", true},
        {"Czech", "CZ6508000000192000145399", true},
        {"German", "DE89370400440532013000", true},
        {"British, letters in the BBAN", "GB29NWBK60161331926819", true},
        {"blanks, hyphens and lower case ignored", "sk31 1200-0000 1987 4263 7541", true},
        {"wrong check digits", "SK3212000000198742637541", false},
        {"one digit short", "SK311200000019874263754", false},
        {"right check digits, Slovak length but a letter where digits go",
         "SK051200000019874263754A", false},
        {"right check digits, British length but digits where the bank letters go",
         "GB58123460161331926819", false},
        {"right check digits, short for the country", "SK75120000001987426375", false},
        {"right check digits, country outside the registry", "XX4412000000198742637541", false},
        {"letters as check digits", "SKAB12000000198742637541", false},
        {"empty", "", false},
        {"country only", "SK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The input itself is streamed into the message, because the case name alone does not show
        // the text.
        EXPECT_EQ(isValidIban(c.input), c.want) << c.input;
    }
}

// The shape is four letters of bank, a country code that must be assigned (XK accepted, QQ
// refused), two alphanumerics of location and an optional three of branch. That gives 8 or 11
// characters, in either case.
TEST(QrAccount, BicIsBankCountryLocationAndOptionalBranch) {
    const Case cases[] = {
        {"eight characters", "TATRSKBX", true},
        {"eleven characters", "GIBACZPXXXX", true},
        {"lower case", "tatrskbx", true},
        {"Kosovo", "RBKOXKPR", true},
        {"digits in the location", "ABCDSK22", true},
        {"unassigned country", "TATRQQBX", false},
        {"digit in the bank code", "TAT1SKBX", false},
        {"seven characters", "TATRSKB", false},
        {"nine characters", "TATRSKBX1", false},
        {"punctuation", "TATRSKB_", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidBic(c.input), c.want) << c.input;
    }
}

// Unlike the BIC, a currency code in lower case is refused: it must be exactly three capital
// letters. A date must be digits in the YYYY-MM-DD shape with nothing before or after it.
TEST(QrAccount, CurrencyCodeAndDueDateForms) {
    const Case currencies[] = {
        {"euro", "EUR", true},           {"franc", "CHF", true}, {"lower case", "eur", false},
        {"four letters", "EURO", false}, {"empty", "", false},   {"digits", "978", false},
    };
    for (const Case& c : currencies) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isCurrencyCode(c.input), c.want);
    }
    const Case dates[] = {
        {"ISO date", "2025-01-15", true},     {"dotted date", "15.01.2025", false},
        {"no separators", "20250115", false}, {"with time", "2025-01-15T00:00", false},
        {"letter", "2025-0a-15", false},      {"empty", "", false},
    };
    for (const Case& c : dates) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isIsoDateText(c.input), c.want);
    }
}

} // namespace
} // namespace quillora::qr
