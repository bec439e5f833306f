#pragma once

// The pieces of PDF syntax the byte scan reads, on the file's text taken one character per byte
// (positions are byte offsets): white space and delimiters, names and their "#" escapes, decimal
// numbers, the keys of a dictionary's text that the scan asks for, object headers, and a search
// that ignores the case of ASCII letters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::isdoc {

// PDF white space, and the characters that end a name or a keyword.
inline bool isPdfSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
inline bool isDelimiter(char c) {
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return isPdfSpace(c);
    }
}

// Where the name that starts with the "/" at `at` ends.
std::size_t nameEnd(std::string_view text, std::size_t at);

// Whether the name that starts at `at` is `name` ("/Type"), its escapes read.
bool isName(std::string_view text, std::size_t at, std::string_view name);

// The text with the escapes of its names read ("/Typ#65" gives "/Type"), so that the names can
// be looked for as they are spelt. An escape of a character that ends a name, or of "#", stays:
// read, it would split the name.
std::string withNamesRead(std::string_view text);

// The decimal digits from `p` on, read as a number that stops growing at 2^40 (more than any
// file can hold); `p` ends after them.
std::size_t readDecimal(std::string_view text, std::size_t& p);

// The decimal number after `key` and white space in a dictionary's text, when there is one.
std::optional<std::size_t> numberAfter(std::string_view dictionary, std::string_view key);

// The names of the dictionary's /Filter, one or an array of them; none without a /Filter.
std::vector<std::string_view> filterNames(std::string_view dictionary);

// True when the dictionary names the Flate filter: "/Filter", then "/FlateDecode" before the next
// ">" (directly or in an array), any case.
bool hasFlateFilter(std::string_view dictionary);

// The first "/Length" followed by white space and a decimal number, when above 0.
std::optional<std::size_t> declaredLength(std::string_view dictionary);

// How many "n g obj" object headers the text holds, with any white space between the parts.
std::size_t countObjectHeaders(std::string_view text);

// Where `pattern` (lower case) starts at or after `from`, ignoring the case of ASCII letters.
std::size_t findFolded(std::string_view text, std::string_view pattern, std::size_t from = 0);

} // namespace quillora::isdoc
