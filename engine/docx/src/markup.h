// Small helpers for reading markup: names compared without regard to ASCII case, qualified
// names, and a pugixml tree walked without recursion (parts may nest deeper than a stack allows).
#pragma once

#include <pugixml.hpp>

#include <algorithm>
#include <string>
#include <string_view>

namespace quillora::docx::detail {

inline char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

inline bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Where `what` (lower case) first stands in `text` in any case, or npos.
inline std::size_t findNoCase(std::string_view text, std::string_view what, std::size_t from = 0) {
    const auto at = std::search(
        text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
        what.begin(), what.end(), [](char x, char y) { return lowerAscii(x) == y; });
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

// "xlink:href" -> "href".
inline std::string_view localName(std::string_view qualified) {
    const std::size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Without the XML blanks (space, tab, carriage return, line feed) at either end.
inline std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The node after `node` in document order (children first), or an empty node after the last;
// start from the document to visit every node.
inline pugi::xml_node nextNode(pugi::xml_node node) {
    if (pugi::xml_node child = node.first_child())
        return child;
    while (node && !node.next_sibling())
        node = node.parent();
    return node ? node.next_sibling() : node;
}

} // namespace quillora::docx::detail
