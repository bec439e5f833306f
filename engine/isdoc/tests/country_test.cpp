// The parties' countries: the company's by its locale, the client's own only when its text
// names one of the two countries the documents know.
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

TEST(IsdocCountry, TheClientsTextNamesItsCountryOrTheCompanysStands) {
    struct Case {
        std::string client, locale, want;
    };
    const std::vector<Case> cases = {
        // Codes, in any case and with blanks around.
        {"SK", "cz", "SK"},
        {" svk ", "cz", "SK"},
        {"cz", "sk", "CZ"},
        {"CZE", "sk", "CZ"},
        // Names and short forms, diacritics, dots and blanks folded.
        {"Slovenská republika", "cz", "SK"},
        {"SLOVENSKÁ   REPUBLIKA", "cz", "SK"},
        {"S.R.", "cz", "SK"},
        {"Slovakia", "cz", "SK"},
        {"The Slovak Republic", "cz", "SK"},
        {"Slowakei", "cz", "SK"},
        {"Česká republika", "sk", "CZ"},
        {"ČR", "sk", "CZ"},
        {"Česko", "sk", "CZ"},
        {"Czechia", "sk", "CZ"},
        {"Tschechien", "sk", "CZ"},
        {"Čechy", "sk", "CZ"},
        // Anything else takes the company's country.
        {"Deutschland", "sk", "SK"},
        {"Deutschland", "cz", "CZ"},
        {"", "cz", "CZ"},
        {"Slovenia", "cz", "CZ"},
        {"SI", "cz", "CZ"},
        {"Slovak", "cz", "CZ"},
        {"Republika", "cz", "CZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client + " / " + c.locale);
        const Country country = customerCountry(c.client, c.locale);
        EXPECT_EQ(country.code, c.want);
        EXPECT_EQ(country.name, countryForLocale(c.want == "CZ" ? "cz" : "sk").name);
    }
}

} // namespace
