// The parties' countries: the company's by its locale, the client's by the country its text
// names.
#include "quillora/isdoc/country.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillora::isdoc;

TEST(IsdocCountry, TheCompanysCountryFollowsItsLocale) {
    EXPECT_EQ(countryForLocale("cz").code, "CZ");
    EXPECT_EQ(countryForLocale("cz").name, "Česká republika");
    for (const std::string locale : {"sk", "", "en", "CZ", "cs"}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(countryForLocale(locale).code, "SK");
        EXPECT_EQ(countryForLocale(locale).name, "Slovenská republika");
    }
}

TEST(IsdocCountry, TheClientsTextNamesItsCountry) {
    const std::string sk = "Slovenská republika";
    const std::string cz = "Česká republika";
    struct Case {
        std::string client, locale, code, name;
    };
    const std::vector<Case> cases = {
        // Codes, in any case and with blanks around.
        {"SK", "cz", "SK", sk},
        {" svk ", "cz", "SK", sk},
        {"cz", "sk", "CZ", cz},
        {"CZE", "sk", "CZ", cz},
        // Names and short forms, diacritics, dots and blanks folded.
        {"Slovenská republika", "cz", "SK", sk},
        {"SLOVENSKÁ   REPUBLIKA", "cz", "SK", sk},
        {"S.R.", "cz", "SK", sk},
        {"Slovakia", "cz", "SK", sk},
        {"The Slovak Republic", "cz", "SK", sk},
        {"Slowakei", "cz", "SK", sk},
        {"Česká republika", "sk", "CZ", cz},
        {"ČR", "sk", "CZ", cz},
        {"Česko", "sk", "CZ", cz},
        {"Czechia", "sk", "CZ", cz},
        {"Tschechien", "sk", "CZ", cz},
        {"Čechy", "sk", "CZ", cz},
        // Regression: any other country was declared the company's. Now ICU's names in Slovak,
        // Czech, English, German and the country's own language, named in its own language.
        {"Deutschland", "sk", "DE", "Deutschland"},
        {"nemecko", "cz", "DE", "Deutschland"},
        {"Německo", "sk", "DE", "Deutschland"},
        {"Germany", "sk", "DE", "Deutschland"},
        {"DEU", "sk", "DE", "Deutschland"},
        {"Rakúsko", "cz", "AT", "Österreich"},
        {"MAGYARORSZAG", "sk", "HU", "Magyarország"},
        {"Maďarsko", "cz", "HU", "Magyarország"},
        {"Polska", "sk", "PL", "Polska"},
        {"Slovenia", "cz", "SI", "Slovenija"},
        {"SI", "cz", "SI", "Slovenija"},
        {"Україна", "sk", "UA", "Україна"},
        // "SR" and "ČR" are the home countries' short forms before any region's code.
        {"SR", "cz", "SK", sk},
        // No country text: a domestic client.
        {"", "cz", "CZ", cz},
        {"  ", "sk", "SK", sk},
        // A text no name matches keeps itself, without a code and never another country's.
        {"Slovak", "cz", "", "Slovak"},
        {" Republika ", "cz", "", "Republika"},
        {"Mordor", "sk", "", "Mordor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client + " / " + c.locale);
        const Country country = customerCountry(c.client, c.locale);
        EXPECT_EQ(country.code, c.code);
        EXPECT_EQ(country.name, c.name);
    }
}

} // namespace
