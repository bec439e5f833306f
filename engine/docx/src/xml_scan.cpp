/*
 * Walks a part's raw XML once, without a full parser, recording each element's byte spans, text
 * range and parent, and building a text from the character data of text elements (w:t or a:t, or
 * of every element when `allText` is set). Each byte of that text carries an origin naming its
 * element and the raw bytes it came from, so positions found in the text can be mapped back onto
 * the original bytes. Entity references are decoded, and the scan fails rather than guessing on
 * unknown entities, document type declarations, unterminated markup or unbalanced closing tags.
 * ancestry and enclosing then walk the recorded parent links.
 */
#include "xml_scan.h"

#include "quillora/common/utf8.h"

#include <charconv>

namespace quillora::docx::detail {
namespace {

bool isNameEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// One past the ">" that ends the tag starting at `at`, skipping quoted attribute values.
std::size_t tagEnd(std::string_view xml, std::size_t at) {
    // Quoted attribute values are skipped, so a ">" inside a value does not end the tag.
    char quote = 0;
    for (std::size_t i = at; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return kNone;
}

// The character of an entity reference ("lt", "#65", "#x41"), or nothing.
bool entityChar(std::string_view name, char32_t& c) {
    // Only the five predefined entities are known; any other name fails the scan.
    if (name == "lt")
        c = '<';
    else if (name == "gt")
        c = '>';
    else if (name == "amp")
        c = '&';
    else if (name == "quot")
        c = '"';
    else if (name == "apos")
        c = '\'';
    else if (name.size() > 1 && name[0] == '#') {
        // Only a lowercase "x" marks hex, so "#X41" is read as decimal and refused.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t value = 0;
        const auto [ptr, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        // For example, "#x41" gives 0x41, while "#0", "#x110000", "#xD800", "#12a" and an empty
        // "#x" are refused.
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
            value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        c = value;
    } else {
        return false;
    }
    return true;
}

bool isTextElement(std::string_view name) {
    return name == "w:t" || name == "a:t";
}

// Appends the text between markup to `out` when it stands in a text element.
bool appendText(std::string_view xml, std::size_t begin, std::size_t end, std::size_t element,
                Scan& out) {
    // A literal byte maps to a one-byte origin span.
    for (std::size_t i = begin; i < end;) {
        if (xml[i] != '&') {
            out.text.push_back(xml[i]);
            out.origin.push_back({element, i, i + 1});
            ++i;
            continue;
        }
        const std::size_t semi = xml.find(';', i);
        // The ";" must lie inside this text run and at most 12 bytes after the "&".
        if (semi == std::string_view::npos || semi >= end || semi - i > 12)
            return false;
        char32_t c = 0;
        if (!entityChar(xml.substr(i + 1, semi - i - 1), c))
            return false;
        const std::size_t before = out.text.size();
        // Every byte of the decoded character shares the origin of the whole reference: "&lt;" at
        // byte 10 gives "<" with origin {element, 10, 14}.
        utf8::append(out.text, c);
        for (std::size_t k = before; k < out.text.size(); ++k)
            out.origin.push_back({element, i, semi + 1});
        i = semi + 1;
    }
    return true;
}

} // namespace

bool scanXml(std::string_view xml, bool allText, Scan& out) {
    // Anything in `out` from an earlier scan is discarded.
    out = Scan{};
    std::vector<std::size_t> open;
    std::size_t at = 0;
    while (at < xml.size()) {
        if (xml[at] != '<') {
            std::size_t next = xml.find('<', at);
            if (next == std::string_view::npos)
                next = xml.size();
            // Text outside every element is skipped; other text counts only for the innermost open
            // element.
            if (!open.empty()) {
                const Element& e = out.elements[open.back()];
                if ((allText || isTextElement(e.name)) &&
                    !appendText(xml, at, next, open.back(), out))
                    return false;
            }
            at = next;
            continue;
        }
        const std::string_view rest = xml.substr(at);
        std::string_view close;
        // Processing instructions, comments and CDATA are skipped whole, so CDATA content never
        // enters the text.
        if (rest.starts_with("<?"))
            close = "?>";
        else if (rest.starts_with("<!--"))
            close = "-->";
        else if (rest.starts_with("<![CDATA["))
            close = "]]>";
        else if (rest.starts_with("<!"))
            return false; // a document type declaration
        if (!close.empty()) {
            // The search starts past "<?" or "<!", so "<!-->" does not count as a closed comment.
            const std::size_t found = xml.find(close, at + 2);
            if (found == std::string_view::npos)
                return false;
            at = found + close.size();
            continue;
        }
        const std::size_t end = tagEnd(xml, at);
        if (end == kNone)
            return false;
        // A closing tag ends the innermost open element without comparing names.
        if (rest.starts_with("</")) {
            if (open.empty())
                return false;
            Element& e = out.elements[open.back()];
            e.endBegin = at;
            e.end = end;
            e.textEnd = out.text.size();
            open.pop_back();
        } else {
            std::size_t nameEnd = at + 1;
            while (nameEnd < end && !isNameEnd(xml[nameEnd]))
                ++nameEnd;
            Element e;
            e.name = xml.substr(at + 1, nameEnd - at - 1);
            e.parent = open.empty() ? kNone : open.back();
            e.begin = at;
            e.startEnd = end;
            e.textBegin = out.text.size();
            // A self-closing element ends where it starts and spans no text.
            if (xml[end - 2] == '/') {
                e.endBegin = end;
                e.end = end;
                e.textEnd = e.textBegin;
                out.elements.push_back(e);
            } else {
                open.push_back(out.elements.size());
                out.elements.push_back(e);
            }
        }
        at = end;
    }
    // Fails when an element is still open at the end.
    return open.empty();
}

// The chain is returned root first, ending with `element`.
std::vector<std::size_t> ancestry(const Scan& scan, std::size_t element) {
    std::vector<std::size_t> chain;
    for (std::size_t e = element; e != kNone; e = scan.elements[e].parent)
        chain.push_back(e);
    return {chain.rbegin(), chain.rend()};
}

// The element itself counts, so the nearest match at or above it is returned.
std::size_t enclosing(const Scan& scan, std::size_t element, std::string_view name) {
    for (std::size_t e = element; e != kNone; e = scan.elements[e].parent) {
        if (scan.elements[e].name == name)
            return e;
    }
    return kNone;
}

} // namespace quillora::docx::detail
