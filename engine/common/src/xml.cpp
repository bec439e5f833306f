/*
 * Puts text into a form an XML document can carry: withoutNonXmlCharacters drops what XML 1.0
 * forbids, and appendEscapedXml writes the five reserved characters as entities.
 */
#include "quillora/common/xml.h"

#include "quillora/common/utf8.h"

#include <algorithm>

namespace quillora {

void appendEscapedXml(std::string& out, std::string_view text) {
    // Works byte by byte, since the reserved characters are ASCII and never occur inside a
    // multi-byte UTF-8 sequence.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out.push_back(c);
        }
    }
}

std::string withoutNonXmlCharacters(std::string_view text) {
    // Printable ASCII with tab, line feed and carriage return, the common case, needs no decoding.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // DEL (0x7F) stays, being a Char in XML 1.0; any byte of 0x80 or above sends the text
        // through decoding.
        return (u >= 0x20 && u < 0x80) || u == '\t' || u == '\n' || u == '\r';
    });
    if (plain)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char32_t c = utf8::next(text, at);
        // Ill-formed bytes arrive as U+FFFD, which passes.
        const bool allowed =
            c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
        if (allowed)
            utf8::append(out, c);
    }
    return out;
}

} // namespace quillora
