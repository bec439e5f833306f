#include "quillora/isdoc/country.h"

#include <cctype>
#include <string>
#include <utility>

namespace quillora::isdoc {

Country countryForLocale(std::string_view locale) {
    if (locale == "cz")
        return {"CZ", "Česká republika"};
    return {"SK", "Slovenská republika"};
}

namespace {

// Lower case without the Slovak and Czech diacritics, dots and surrounding blanks, blanks single.
std::string countryKey(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kFolds[] = {
        {"á", 'a'}, {"ä", 'a'}, {"č", 'c'}, {"ď", 'd'}, {"é", 'e'}, {"ě", 'e'}, {"í", 'i'},
        {"ĺ", 'l'}, {"ľ", 'l'}, {"ň", 'n'}, {"ó", 'o'}, {"ô", 'o'}, {"ř", 'r'}, {"š", 's'},
        {"ť", 't'}, {"ú", 'u'}, {"ů", 'u'}, {"ý", 'y'}, {"Á", 'a'}, {"Ä", 'a'}, {"Č", 'c'},
        {"Ď", 'd'}, {"É", 'e'}, {"Ě", 'e'}, {"Í", 'i'}, {"Ĺ", 'l'}, {"Ľ", 'l'}, {"Ň", 'n'},
        {"Ó", 'o'}, {"Ô", 'o'}, {"Ř", 'r'}, {"Š", 's'}, {"Ť", 't'}, {"Ú", 'u'}, {"Ů", 'u'},
        {"Ž", 'z'}, {"ž", 'z'}, {"Ý", 'y'},
    };
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        bool folded = false;
        for (const auto& [from, to] : kFolds) {
            if (text.substr(at).starts_with(from)) {
                out += to;
                at += from.size();
                folded = true;
                break;
            }
        }
        if (folded)
            continue;
        const char c = text[at++];
        if (c == '.')
            continue;
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
            continue;
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

Country customerCountry(std::string_view clientCountry, std::string_view companyLocale) {
    static constexpr std::string_view kSlovakia[] = {"sk",
                                                     "svk",
                                                     "sr",
                                                     "slovakia",
                                                     "slovensko",
                                                     "slovenska republika",
                                                     "slovak republic",
                                                     "the slovak republic",
                                                     "slovenska",
                                                     "slowakei"};
    static constexpr std::string_view kCzechia[] = {"cz",
                                                    "cze",
                                                    "cr",
                                                    "czechia",
                                                    "cesko",
                                                    "ceska republika",
                                                    "czech republic",
                                                    "the czech republic",
                                                    "ceska",
                                                    "czech",
                                                    "tschechien",
                                                    "cechy"};
    const std::string key = countryKey(clientCountry);
    for (const auto name : kSlovakia) {
        if (key == name)
            return countryForLocale("sk");
    }
    for (const auto name : kCzechia) {
        if (key == name)
            return countryForLocale("cz");
    }
    return countryForLocale(companyLocale);
}

} // namespace quillora::isdoc
