/*
 * Turns a client's free-typed country into a country code and name for the invoice export. The
 * text is trimmed and reduced by countryKey to a comparison key. That key is checked against the
 * Slovak and Czech name lists, then against each ISO region's two- and three-letter codes and its
 * ICU display names. Slovakia and Czechia come back with their official names. Empty input falls
 * back to the company's locale, and unmatched input is kept as typed with an empty code.
 */
#include "quillora/isdoc/country.h"

#include "text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <optional>
#include <span>

namespace quillora::isdoc {

// Only the exact locale "cz" gives Czechia; any other value, including an empty one, gives
// Slovakia.
Country countryForLocale(std::string_view locale) {
    if (locale == "cz")
        return {"CZ", "Česká republika"};
    return {"SK", "Slovenská republika"};
}

namespace {

// Case-folded, without combining marks (after canonical decomposition) and dots, blanks single
// and none around: "S.R.", "SLOVENSKÁ  republika" and "Slovenska Republika" compare equal.
icu::UnicodeString countryKey(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
    // If NFD is unavailable or normalizing fails, the text is keyed undecomposed, so accented and
    // plain spellings then no longer match.
    if (U_FAILURE(status))
        decomposed = text;
    decomposed.foldCase();
    icu::UnicodeString out;
    bool blank = false;
    for (int32_t at = 0; at < decomposed.length();) {
        const UChar32 c = decomposed.char32At(at);
        // Advance by the code point's UTF-16 length so that surrogate pairs are read as one
        // character.
        at += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK || c == '.')
            continue;
        if (u_isUWhiteSpace(c)) {
            // A blank only counts once something has been written, so leading blanks vanish;
            // trailing ones vanish too, as the space is added only before a following character.
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out.append(u' ');
        blank = false;
        out.append(c);
    }
    return out;
}

icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The names the two home countries go by beyond ICU's: official and short forms.
constexpr std::string_view kSlovakia[] = {"SR", "Slovenská republika", "Slovenská",
                                          "Slovak Republic", "The Slovak Republic"};
constexpr std::string_view kCzechia[] = {
    "ČR", "Česká republika", "Česká", "Czech", "Čechy", "Czech Republic", "The Czech Republic"};

bool named(const icu::UnicodeString& key, std::span<const std::string_view> names) {
    for (const auto name : names) {
        // Each listed name is keyed on every call, the same way as the input, so both sides are
        // normalized alike.
        if (key == countryKey(fromUtf8(name)))
            return true;
    }
    return false;
}

// The language most used in the region ("und_HU" gives Hungarian), for its own name.
icu::Locale ownLanguage(const char* region) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale likely("und", region);
    likely.addLikelySubtags(status);
    // If the likely language cannot be found, the region's name is taken in English.
    return U_SUCCESS(status) ? icu::Locale(likely.getLanguage()) : icu::Locale::getEnglish();
}

// The region whose codes or ICU names (in the languages the header lists) have this key.
std::optional<Country> regionNamed(const icu::UnicodeString& key) {
    // Regions are tried in ICU's list order and the first match wins, so a key shared by two
    // regions resolves to the earlier one.
    for (const char* const* region = icu::Locale::getISOCountries(); *region; ++region) {
        const icu::Locale place("", *region);
        const icu::Locale own = ownLanguage(*region);
        bool found = key == countryKey(fromUtf8(*region)) ||
                     key == countryKey(fromUtf8(place.getISO3Country()));
        const std::array<icu::Locale, 5> languages = {icu::Locale("sk"), icu::Locale("cs"),
                                                      icu::Locale::getEnglish(),
                                                      icu::Locale::getGerman(), own};
        for (const icu::Locale& language : languages) {
            // Checked before each lookup so that a code match skips the display-name lookups
            // entirely.
            if (found)
                break;
            icu::UnicodeString name;
            place.getDisplayCountry(language, name);
            found = !name.isEmpty() && key == countryKey(name);
        }
        if (found) {
            icu::UnicodeString name;
            // The returned name is in the region's most-used language, not in the language whose
            // name matched.
            place.getDisplayCountry(own, name);
            return Country{*region, toUtf8(name)};
        }
    }
    return std::nullopt;
}

} // namespace

Country customerCountry(std::string_view clientCountry, std::string_view companyLocale) {
    const std::string text = trim(clientCountry);
    if (text.empty())
        return countryForLocale(companyLocale);
    const icu::UnicodeString key = countryKey(fromUtf8(text));
    if (named(key, kSlovakia))
        return countryForLocale("sk");
    if (named(key, kCzechia))
        return countryForLocale("cz");
    if (auto region = regionNamed(key)) {
        // The home countries keep their official names whichever of their names matched.
        if (region->code == "SK")
            return countryForLocale("sk");
        if (region->code == "CZ")
            return countryForLocale("cz");
        return std::move(*region);
    }
    // An unrecognized country keeps the trimmed text as its name, with an empty code.
    return {"", text};
}

} // namespace quillora::isdoc
