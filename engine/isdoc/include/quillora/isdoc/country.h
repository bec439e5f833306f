#pragma once

// The country an ISDOC party names. The supplier's is the company's by its locale ("cz": the
// Czech Republic, anything else Slovakia). The customer's is the client's own when its stored
// text names Slovakia or the Czech Republic, else the company's: the text is compared without
// regard to case, the Slovak and Czech diacritics, dots and extra blanks, against the countries'
// names in Slovak, Czech, English and German, their short forms ("SR", "ČR", "Česko",
// "Slovensko") and their two- and three-letter ISO codes. Any other text (another country, a
// misspelling) takes the company's country, which the schema accepts either way.

#include <string_view>

namespace quillora::isdoc {

struct Country {
    std::string_view code; // ISO 3166-1 alpha-2
    std::string_view name; // in the country's own language
};

Country countryForLocale(std::string_view locale);
Country customerCountry(std::string_view clientCountry, std::string_view companyLocale);

} // namespace quillora::isdoc
