#pragma once

// The country an ISDOC party names. The supplier's is the company's by its locale ("cz": the
// Czech Republic, anything else Slovakia). The customer's is read from the client's stored
// country text, compared without regard to case, diacritics, dots and extra blanks against, in
// this order: the names and short forms of Slovakia and the Czech Republic ("SR", "ČR",
// "Česko", "Slovenská republika", ...), then every ISO 3166 region's two- and three-letter code
// and its ICU name in Slovak, Czech, English, German and the region's own language. Slovakia and
// the Czech Republic are named in their own language by their official names, any other region
// by ICU's name in its own language ("DE", "Deutschland"). A client without a country text is
// taken to be domestic and gets the company's country; a text that names no region keeps the
// text (trimmed) as the name with an empty code, never another country's.

#include <string>
#include <string_view>

namespace quillora::isdoc {

struct Country {
    std::string code; // ISO 3166-1 alpha-2; empty when the text names no region
    std::string name;
};

Country countryForLocale(std::string_view locale);
Country customerCountry(std::string_view clientCountry, std::string_view companyLocale);

} // namespace quillora::isdoc
