/*
 * Turns an attachment's bytes into UTF-8 text and judges that text. decodeText reads UTF-16 when a
 * byte order mark of either byte order leads, and UTF-8 otherwise. looksLikeIsdoc first wants the
 * ISDOC namespace text anywhere, then an element whose local name is Invoice in any case. xmlFault
 * first rejects characters XML cannot carry, then lets pugixml parse the whole buffer and reports
 * its error with the byte offset.
 */
#include "pdf_text.h"

#include "pdf_tokens.h"
#include "quillora/common/utf8.h"
#include "quillora/common/xml.h"

#include <pugixml.hpp>

#include <cctype>

namespace quillora::isdoc {

namespace {

constexpr auto npos = std::string_view::npos;

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

std::string decodeText(std::span<const std::uint8_t> bytes) {
    std::string out;
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        // FF FE marks little-endian and FE FF big-endian; e.g. FF FE 41 00 gives the unit 0x0041,
        // "A".
        const bool little = bytes[0] == 0xFF;
        const auto unit = [&](std::size_t at) -> char32_t {
            return little ? static_cast<char32_t>(bytes[at] | (bytes[at + 1] << 8))
                          : static_cast<char32_t>((bytes[at] << 8) | bytes[at + 1]);
        };
        std::size_t at = 2;
        while (at + 1 < bytes.size()) {
            char32_t c = unit(at);
            at += 2;
            // A high surrogate joins the next unit only when that unit is a low surrogate; e.g.
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Otherwise the high
            // surrogate becomes U+FFFD and the unit after it is read again on its own. A high
            // surrogate in the last unit also becomes U+FFFD.
            if (c >= 0xD800 && c <= 0xDBFF && at + 1 < bytes.size()) {
                const char32_t low = unit(at);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    at += 2;
                } else {
                    c = utf8::kReplacement;
                }
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = utf8::kReplacement;
            }
            utf8::append(out, c);
        }
        // An odd byte left at the end cannot form a unit and becomes one U+FFFD.
        if (at < bytes.size())
            utf8::append(out, utf8::kReplacement);
        return out;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size())
        utf8::append(out, utf8::next(text, at));
    return out;
}

bool looksLikeIsdoc(std::string_view text) {
    // The cheap namespace search runs first, and the element scan runs only when it succeeds; the
    // pattern is lower case, as findFolded requires.
    if (findFolded(text, "isdoc.cz/namespace/") == npos)
        return false;
    for (std::size_t at = text.find('<'); at != npos; at = text.find('<', at + 1)) {
        std::size_t name = at + 1;
        std::size_t end = name;
        while (end < text.size() && (isWordChar(text[end]) || text[end] == '-'))
            ++end;
        // A prefix such as "is:" is skipped only when at least one name character comes before the
        // colon; in "<:Invoice" the colon stays in place and the match fails.
        if (end < text.size() && text[end] == ':' && end > name)
            name = end + 1;
        // The local name must be exactly Invoice in some case. "<Invoices" fails because its
        // eighth character is a word character, while "<Invoice>" and "<isdoc:INVOICE " pass.
        // Closing tags fail because "/" follows the "<".
        if (findFolded(text.substr(name, 7), "invoice") == 0 &&
            (name + 7 >= text.size() || !isWordChar(text[name + 7])))
            return true;
    }
    return false;
}

std::optional<std::string> xmlFault(const std::string& text) {
    // A change in size after withoutNonXmlCharacters is taken to mean that such characters were
    // present.
    if (withoutNonXmlCharacters(text).size() != text.size())
        return "holds characters that XML cannot carry";
    pugi::xml_document document;
    const auto parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        return std::string("is not well-formed XML (") + parsed.description() + " at byte " +
               std::to_string(parsed.offset) + ")";
    }
    return std::nullopt;
}

} // namespace quillora::isdoc
