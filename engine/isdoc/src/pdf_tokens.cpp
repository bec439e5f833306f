/*
 * Reads PDF tokens straight from a file's bytes taken as characters, without an object parser.
 * Names are compared and rewritten with their #xx escapes taken into account, and decimal numbers
 * are read with a ceiling. Dictionary keys such as /Filter and /Length are found by plain text
 * search in a dictionary's text. In the case-folding search, findFolded, only the text side is
 * folded, so every pattern passed to it must already be lower case.
 */
#include "pdf_tokens.h"

#include "quillora/common/hex.h"

#include <algorithm>
#include <cctype>

namespace quillora::isdoc {

namespace {

constexpr auto npos = std::string_view::npos;

// The byte that "#" and two hexadecimal digits at `at` in a name stand for, as PDF reads names;
// nothing when there is no such escape at `at`.
std::optional<char> nameEscape(std::string_view text, std::size_t at) {
    // Both digits must lie inside the text, so "#4" at the very end is no escape and stays as
    // written.
    if (text[at] != '#' || at + 2 >= text.size())
        return std::nullopt;
    const int high = hexDigitValue(text[at + 1]);
    const int low = hexDigitValue(text[at + 2]);
    if (high < 0 || low < 0)
        return std::nullopt;
    // E.g. "#2F" gives 2 * 16 + 15 = 47, the byte "/".
    return static_cast<char>(high * 16 + low);
}

char fold(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

std::size_t nameEnd(std::string_view text, std::size_t at) {
    // The scan starts after the "/", so the slash itself does not end the name; a name that runs
    // to the end of the text ends at text.size().
    std::size_t p = at + 1;
    while (p < text.size() && !isDelimiter(text[p]))
        ++p;
    return p;
}

bool isName(std::string_view text, std::size_t at, std::string_view name) {
    if (at >= text.size() || text[at] != '/')
        return false;
    std::size_t p = at + 1;
    // `name` carries its own leading "/", which the check at `at` has already matched, so only the
    // rest is compared. Each wanted character may be spelt as an escape in the text, so "/Typ#65"
    // matches "/Type".
    for (const char want : name.substr(1)) {
        if (p >= text.size() || isDelimiter(text[p]))
            return false;
        char c = text[p++];
        if (const auto escaped = nameEscape(text, p - 1)) {
            c = *escaped;
            p += 2;
        }
        if (c != want)
            return false;
    }
    // The name in the text must end here too, so "/Types" is not "/Type".
    return p >= text.size() || isDelimiter(text[p]);
}

std::string withNamesRead(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inName = false;
    for (std::size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        // A "/" starts a name and any other delimiter ends one, so escapes are read only inside
        // names.
        if (isDelimiter(c)) {
            inName = c == '/';
        } else if (const auto escaped = inName ? nameEscape(text, p) : std::nullopt;
                   escaped && !isDelimiter(*escaped) && *escaped != '#') {
            out += *escaped;
            // This skips the two hex digits, and the loop's ++p then moves past them.
            p += 2;
            continue;
        }
        out += c;
    }
    return out;
}

std::size_t readDecimal(std::string_view text, std::size_t& p) {
    std::size_t n = 0;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
        // The cap keeps n at or below 2^40, so n * 10 + 9 cannot overflow a 64-bit size_t; a long
        // run of digits still moves p past all of them.
        n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(text[p] - '0'),
                                  std::size_t{1} << 40);
        ++p;
    }
    return n;
}

std::optional<std::size_t> numberAfter(std::string_view dictionary, std::string_view key) {
    for (std::size_t at = dictionary.find(key); at != npos; at = dictionary.find(key, at + 1)) {
        std::size_t p = at + key.size();
        // The key must be followed by a delimiter, so "/Length" inside "/Length1" is passed over.
        // A key at the very end of the text is passed over as well.
        if (p >= dictionary.size() || !isDelimiter(dictionary[p]))
            continue; // a longer name
        while (p < dictionary.size() && isPdfSpace(dictionary[p]))
            ++p;
        // An occurrence whose value does not start with a digit, such as a name or an array, is
        // passed over, and the search goes on to the next one.
        if (p >= dictionary.size() || !std::isdigit(static_cast<unsigned char>(dictionary[p])))
            continue;
        const std::size_t n = readDecimal(dictionary, p);
        return n;
    }
    return std::nullopt;
}

std::vector<std::string_view> filterNames(std::string_view dictionary) {
    std::vector<std::string_view> names;
    // Only the first "/Filter" is read, found by plain search, so a spelling with escapes is not
    // matched.
    const std::size_t key = dictionary.find("/Filter");
    if (key == npos)
        return names;
    std::size_t p = key + 7;
    while (p < dictionary.size() && isPdfSpace(dictionary[p]))
        ++p;
    // After "[" every name up to the first thing that is not a name is collected; e.g.
    // "[/ASCII85Decode /FlateDecode]" gives both. A single "/FlateDecode" gives one name and
    // stops.
    const bool array = p < dictionary.size() && dictionary[p] == '[';
    if (array)
        ++p;
    while (p < dictionary.size()) {
        while (p < dictionary.size() && isPdfSpace(dictionary[p]))
            ++p;
        // A "]", a number or anything else that is not a name ends the list.
        if (p >= dictionary.size() || dictionary[p] != '/')
            break;
        const std::size_t start = p++;
        while (p < dictionary.size() && !isDelimiter(dictionary[p]))
            ++p;
        // Each name keeps its leading "/" and is a view into `dictionary`, so it is valid only
        // while that text is.
        names.push_back(dictionary.substr(start, p - start));
        if (!array)
            break;
    }
    return names;
}

bool hasFlateFilter(std::string_view dictionary) {
    for (std::size_t at = findFolded(dictionary, "/filter"); at != npos;
         at = findFolded(dictionary, "/filter", at + 1)) {
        // The nearest ">" after the key bounds the search, so a /FlateDecode in a later dictionary
        // does not count. When no ">" follows, any later /FlateDecode counts.
        const std::size_t close = dictionary.find('>', at);
        const std::size_t flate = findFolded(dictionary, "/flatedecode", at);
        if (flate != npos && (close == npos || flate < close))
            return true;
    }
    return false;
}

std::optional<std::size_t> declaredLength(std::string_view dictionary) {
    for (std::size_t at = dictionary.find("/Length"); at != npos;
         at = dictionary.find("/Length", at + 1)) {
        std::size_t p = at + 7;
        // At least one white-space character must follow "/Length", which rules out "/Length1" and
        // "/Length/...". Here std::isspace is used rather than isPdfSpace.
        const std::size_t blanks = p;
        while (p < dictionary.size() && std::isspace(static_cast<unsigned char>(dictionary[p])))
            ++p;
        if (p == blanks || p >= dictionary.size() ||
            !std::isdigit(static_cast<unsigned char>(dictionary[p])))
            continue;
        const std::size_t n = readDecimal(dictionary, p);
        // The first well-formed /Length decides; a value of 0 gives nothing instead of moving on
        // to a later /Length.
        if (n > 0)
            return n;
        return std::nullopt;
    }
    return std::nullopt;
}

std::size_t countObjectHeaders(std::string_view text) {
    std::size_t count = 0;
    // Each search resumes three characters on, just past this "obj".
    for (std::size_t at = text.find("obj"); at != npos; at = text.find("obj", at + 3)) {
        std::size_t p = at;
        // back walks p leftwards over the characters `belongs` accepts and returns how many it
        // passed, so the calls that follow read the header from right to left.
        const auto back = [&](auto belongs) {
            const std::size_t end = p;
            while (p > 0 && belongs(text[p - 1]))
                --p;
            return end - p;
        };
        const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        // Reading leftwards from "obj", the parts are white space, generation digits, white space
        // and object digits; e.g. "12 0 obj" counts. Each call runs only if the one before it
        // matched something, so "12 0obj" fails at once, and so does "endobj", since "d" comes
        // before its "obj".
        if (back(isPdfSpace) > 0 && back(digit) > 0 && back(isPdfSpace) > 0 && back(digit) > 0)
            ++count;
    }
    return count;
}

std::size_t findFolded(std::string_view text, std::string_view pattern, std::size_t from) {
    // A start past the end finds nothing rather than forming an iterator beyond the text.
    if (from > text.size())
        return npos;
    const auto it =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), pattern.begin(),
                    pattern.end(), [](char a, char b) { return fold(a) == b; });
    return it == text.end() ? npos : static_cast<std::size_t>(it - text.begin());
}

} // namespace quillora::isdoc
