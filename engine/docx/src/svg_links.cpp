/*
 * Rewrites SVG pictures so that nothing in them names a file or address outside the picture,
 * recursing into SVGs carried in data: URLs. picture decides whether bytes are an SVG, inflating
 * gzip data first, then parses them with pugixml. It hands the tree to a Cleaner, which walks
 * every node, drops processing instructions and the doctype, and filters href, style and other
 * attributes as well as <style> text. dataUrl decodes a nested picture and calls picture again one
 * level deeper. One InflateBudget is spent across the whole recursion. A picture whose tree
 * nothing changed is answered with nothing, so its original bytes stay.
 */
#include "svg_links.h"

#include "markup.h"

#include "quillora/common/base64.h"
#include "quillora/common/hex.h"
#include "quillora/common/inflate.h"
#include "quillora/common/utf8.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

namespace quillora::docx::detail {
namespace {

// Depth 0 is the picture itself, so depths 0 through 8 are cleaned: up to 8 SVGs nested in data:
// URLs below it.
constexpr int kMaxNesting = 8;

// Any byte with the high bit set counts, so a UTF-8 name in any script is skipped over as a whole.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

bool isGzip(std::string_view bytes) {
    // The two gzip magic bytes, checked again after each member to see whether another follows.
    return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

// The gzip data inflated into `out`, member after member, within `budget`; on failure `out` holds
// what came before.
InflateEnd inflateGzip(std::string_view data, InflateBudget& budget, std::string& out) {
    std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(data.data()),
                                       data.size());
    for (;;) {
        // out holds every member so far, so perStream bounds their sum, not each member alone.
        const std::size_t limit = std::min(budget.perStream - out.size(), budget.remaining);
        const Inflated member = inflateBounded(rest, DeflateWrapper::Gzip, limit);
        out.append(member.bytes.begin(), member.bytes.end());
        budget.remaining -= member.bytes.size();
        if (member.end != InflateEnd::Whole)
            return member.end; // Damaged too for data that ends inside a member
        // Bytes after a member that do not begin another gzip member are ignored.
        rest = rest.subspan(member.used);
        if (!isGzip({reinterpret_cast<const char*>(rest.data()), rest.size()}))
            return InflateEnd::Whole;
    }
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded. Any other '%' stays as written, such
        // as "%zz" or a "%4" at the very end.
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
            hexDigitValue(text[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Base64 as data: URLs carry it: blanks anywhere and the "=" padding left out.
std::optional<std::string> lenientBase64(std::string_view text) {
    std::string compact;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f')
            compact.push_back(c);
    }
    // Padding restores what data: URLs leave out, so 6 characters become 8 with "==" appended.
    while (compact.size() % 4 != 0)
        compact.push_back('=');
    auto bytes = decodeBase64(compact);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// CSS with its escapes decoded ("\75 rl(" is "url(").
std::string cssUnescaped(std::string_view css) {
    std::string out;
    for (std::size_t i = 0; i < css.size(); ++i) {
        if (css[i] != '\\' || i + 1 == css.size()) {
            out.push_back(css[i]);
            continue;
        }
        std::size_t end = i + 1;
        char32_t c = 0;
        // A CSS hex escape takes at most six digits, so end stops at i + 7.
        while (end < css.size() && end < i + 7 && hexDigitValue(css[end]) >= 0) {
            c = c * 16 + static_cast<char32_t>(hexDigitValue(css[end]));
            ++end;
        }
        // Without a hex digit, the backslash escapes the next character, which is kept literally.
        if (end == i + 1) {
            out.push_back(css[end]);
            i = end;
            continue;
        }
        // Code points CSS does not allow (zero, surrogates, beyond U+10FFFF) become the
        // replacement character.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = utf8::kReplacement;
        utf8::append(out, c);
        // Only one blank after a hex escape belongs to it and is consumed; a second blank stays.
        if (end < css.size() && (css[end] == ' ' || css[end] == '\t' || css[end] == '\n'))
            ++end;
        i = end - 1;
    }
    return out;
}

// CSS without its comments, as a reader that honours strings sees it, or one that does not.
std::string cssWithoutComments(std::string_view css, bool honourStrings) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < css.size(); ++i) {
        const char c = css[i];
        if (quote) {
            // Inside a string a backslash copies itself and the next character, so an escaped
            // quote does not end the string.
            if (c == '\\' && i + 1 < css.size())
                out.push_back(css[i++]);
            else if (c == quote)
                quote = 0;
            out.push_back(css[i]);
        } else if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const std::size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 1;
        } else {
            if (honourStrings && (c == '"' || c == '\''))
                quote = c;
            out.push_back(c);
        }
    }
    return out;
}

Result<std::optional<std::string>> picture(std::string_view bytes, bool declaredSvg,
                                           InflateBudget& budget, int depth);

// What a data: URL becomes: kept (its own text), replaced by a cleaned one, or removed (nothing).
struct DataVerdict {
    bool keep = false;
    std::optional<std::string> replacement;
};

// The default verdict (not kept, no replacement) means removal. It is returned for a URL without a
// comma, undecodable base64, an SVG in the reading not chosen, or a picture error. Callers have
// already checked the "data:" prefix, which the fixed offset 5 skips. The header between it and
// the comma is only searched for "svg" and "base64", in any case.
DataVerdict dataUrl(std::string_view url, InflateBudget& budget, int depth) {
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos)
        return {};
    const std::string_view header = url.substr(5, comma - 5);
    // The data is percent-decoded in both readings, before any base64 decoding.
    const std::string text = percentDecoded(url.substr(comma + 1));
    const bool declaredSvg = findNoCase(header, "svg") != std::string_view::npos;
    const bool base64 = findNoCase(header, "base64") != std::string_view::npos;
    std::optional<std::string> payload = base64 ? lenientBase64(text) : text;
    if (!payload)
        return {};
    // The reading not chosen must not hold an SVG either: a reader may choose otherwise.
    if (!base64) {
        if (auto other = lenientBase64(text); other && holdsSvgTag(*other))
            return {};
    }
    // A payload that is not an SVG at all comes back as nothing, and the URL is kept as written.
    auto cleaned = picture(*payload, declaredSvg, budget, depth + 1);
    if (!cleaned)
        return {};
    if (!cleaned.value())
        return {true, std::nullopt};
    const std::string& svg = *cleaned.value();
    // A cleaned SVG is always written again as base64 with an SVG media type, whatever the
    // original header said.
    return {false, "data:image/svg+xml;base64," +
                       encodeBase64(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()),
                                              svg.size()))};
}

// State for cleaning one parsed picture. budget and depth are passed on to nested data: URLs, and
// changed records whether anything in the tree was altered, which decides whether picture rewrites
// it.
struct Cleaner {
    InflateBudget& budget;
    int depth = 0;
    bool changed = false;

    // What each data: URL of the style sheets came to: the same URL is seen in several readings
    // of the CSS, and what it nests must be looked at once, not once per reading and level.
    std::map<std::string, bool, std::less<>> dataUrlsKept;

    // Whether a url() target names only the picture itself: a "#..." reference or a data: URL
    // that needs nothing, neither holding a parenthesis (nor the fragment a blank, quote or
    // backslash), so that no other url() hides inside one.
    bool selfTarget(std::string_view target) {
        // The trimmed target is the cache key. A fragment holding a blank, quote, parenthesis or
        // backslash could end early in some reading and open another url(), so it does not pass.
        target = trimBlanks(target);
        if (target.starts_with('#'))
            return target.find_first_of(" \t\r\n\f\"'()\\") == std::string_view::npos;
        if (!startsWithNoCase(target, "data:") ||
            target.find_first_of("()") != std::string_view::npos)
            return false;
        if (auto known = dataUrlsKept.find(target); known != dataUrlsKept.end())
            return known->second;
        // Only a data: URL that may stay as written passes here. One that would need cleaning
        // cannot be rewritten inside CSS, so its whole piece is removed instead.
        const bool keep = dataUrl(target, budget, depth).keep;
        dataUrlsKept.emplace(std::string(target), keep);
        return keep;
    }

    bool namesOutsideIn(std::string_view css) {
        // An "@import" anywhere, in any case, counts as naming outside, whatever follows it.
        if (findNoCase(css, "@import") != std::string_view::npos)
            return true;
        for (std::string_view function : {"url(", "src("}) {
            std::size_t at = findNoCase(css, function);
            while (at != std::string_view::npos) {
                std::size_t p = at + function.size();
                while (p < css.size() && (css[p] == ' ' || css[p] == '\t' || css[p] == '\n' ||
                                          css[p] == '\r' || css[p] == '\f'))
                    ++p;
                const bool quoted = p < css.size() && (css[p] == '"' || css[p] == '\'');
                // A quoted target ends at the matching quote, an unquoted one at the first ")".
                const std::size_t end = quoted ? css.find(css[p], p + 1) : css.find(')', p);
                if (end == std::string_view::npos)
                    return true; // unterminated: what a reader makes of it is unknown
                if (!selfTarget(quoted ? css.substr(p + 1, end - p - 1) : css.substr(p, end - p)))
                    return true;
                // The search resumes after the target. Any target holding a parenthesis fails
                // selfTarget, so no url( nested inside one is passed over unseen.
                at = findNoCase(css, function, end + 1);
            }
        }
        return false;
    }

    // Whether CSS text names anything outside, however a reader takes its comments and escapes.
    bool namesOutside(std::string_view css) {
        // Each reading decodes escapes after its comments are removed, so escapes and comments
        // combined cannot hide a "url(" from all three. A name found in any one reading is enough.
        return namesOutsideIn(cssUnescaped(css)) ||
               namesOutsideIn(cssUnescaped(cssWithoutComments(css, true))) ||
               namesOutsideIn(cssUnescaped(cssWithoutComments(css, false)));
    }

    // The CSS without its pieces (the text between ";", "{" and "}" outside strings, comments and
    // parentheses) that name anything outside, or nothing when none does.
    std::optional<std::string> cleanCss(std::string_view css) {
        // Worked example: "fill:red;background:url(a.png)" splits into "fill:red" and
        // "background:url(a.png)". The second names a file, so the result is "fill:red;". The
        // delimiters themselves are always kept.
        std::string out;
        bool removed = false;
        std::size_t begin = 0;
        char quote = 0;
        bool comment = false;
        int parentheses = 0;
        const auto piece = [&](std::size_t end) {
            const std::string_view text = css.substr(begin, end - begin);
            // Each piece is judged on its raw text, through all three readings.
            if (namesOutside(text))
                removed = true;
            else
                out.append(text);
        };
        for (std::size_t i = 0; i < css.size(); ++i) {
            const char c = css[i];
            if (comment) {
                if (c == '*' && i + 1 < css.size() && css[i + 1] == '/') {
                    comment = false;
                    ++i;
                }
            } else if (quote) {
                if (c == '\\')
                    ++i;
                else if (c == quote)
                    quote = 0;
            } else if (c == '\\') {
                // An escaped character outside strings is skipped, so an escaped delimiter does
                // not end a piece.
                ++i;
            } else if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
                comment = true;
                ++i;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                // Parentheses are counted only outside strings and comments, never below zero, so
                // a ';' inside url(...) does not split a piece.
                ++parentheses;
            } else if (c == ')') {
                parentheses = std::max(0, parentheses - 1);
            } else if (parentheses == 0 && (c == ';' || c == '{' || c == '}')) {
                piece(i);
                out.push_back(c);
                begin = i + 1;
            }
        }
        piece(css.size());
        if (!removed)
            return std::nullopt;
        // What is left must pass as a whole too; pieces cut differently could join into a name.
        if (namesOutside(out))
            out.clear();
        return out;
    }

    // The value an href attribute keeps, or nothing when it goes.
    std::optional<std::string> href(std::string_view value) {
        const std::string_view target = trimBlanks(value);
        // A kept "#..." or data: value is returned untrimmed, exactly as written, so it compares
        // equal and causes no change.
        if (target.starts_with('#'))
            return std::string(value);
        if (!startsWithNoCase(target, "data:"))
            return std::nullopt;
        DataVerdict verdict = dataUrl(target, budget, depth);
        if (verdict.keep)
            return std::string(value);
        // A data: URL that dataUrl refuses has no replacement, so the attribute is removed.
        return verdict.replacement;
    }

    void element(pugi::xml_node e) {
        // Attributes are collected here and removed after the loop, so the walk over them is not
        // disturbed.
        std::vector<pugi::xml_attribute> doomed;
        for (pugi::xml_attribute a : e.attributes()) {
            const std::string_view name = localName(a.name());
            const std::string_view value = a.value();
            if (equalsNoCase(name, "href")) {
                const auto kept = href(value);
                if (!kept) {
                    doomed.push_back(a);
                } else if (*kept != value) {
                    // Only a value that really differs marks the picture as changed.
                    a.set_value(kept->c_str());
                    changed = true;
                }
            } else if (equalsNoCase(name, "style")) {
                if (const auto css = cleanCss(value)) {
                    a.set_value(css->c_str());
                    changed = true;
                }
            } else if (value.find('(') != std::string_view::npos && namesOutside(value)) {
                doomed.push_back(a);
            }
        }
        for (pugi::xml_attribute a : doomed)
            e.remove_attribute(a);
        changed = changed || !doomed.empty();

        if (!equalsNoCase(localName(e.name()), "style"))
            return;
        std::string css;
        std::vector<pugi::xml_node> texts;
        // Only direct text and CDATA children are joined. When cleaning removes something, they
        // are replaced by one text node appended after any other children.
        for (pugi::xml_node child : e.children()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                css += child.value();
                texts.push_back(child);
            }
        }
        if (const auto cleaned = cleanCss(css)) {
            for (pugi::xml_node t : texts)
                e.remove_child(t);
            e.append_child(pugi::node_pcdata).set_value(cleaned->c_str());
            changed = true;
        }
    }

    void clean(pugi::xml_document& doc) {
        std::vector<pugi::xml_node> doomed;
        // Processing instructions and the doctype are collected and removed after the walk, so
        // removal does not disturb it.
        for (pugi::xml_node n = nextNode(doc); n; n = nextNode(n)) {
            if (n.type() == pugi::node_pi || n.type() == pugi::node_doctype)
                doomed.push_back(n);
            else if (n.type() == pugi::node_element)
                element(n);
        }
        for (pugi::xml_node n : doomed)
            n.parent().remove_child(n);
        changed = changed || !doomed.empty();
    }
};

Result<std::optional<std::string>> picture(std::string_view bytes, bool declaredSvg,
                                           InflateBudget& budget, int depth) {
    std::string inflated;
    std::string_view content = bytes;
    if (isGzip(bytes)) {
        // Gzip data is judged by what it inflates to, and from here on content reads the inflated
        // copy.
        const InflateEnd how = inflateGzip(bytes, budget, inflated);
        // What lies beyond the limits could still be an SVG; beyond damage no reader gets.
        if (how == InflateEnd::TooLarge)
            return Error{"is compressed and inflates beyond the limits"};
        if (how == InflateEnd::Damaged) {
            // Damaged data is left as it is when it is neither declared an SVG nor shows an svg
            // tag in what did inflate.
            if (!declaredSvg && !holdsSvgTag(inflated))
                return std::optional<std::string>();
            return Error{"is compressed and damaged"};
        }
        content = inflated;
    }
    // Bytes that are not an SVG return before the depth check, so non-SVG payloads never count
    // toward nesting.
    if (!declaredSvg && !holdsSvgTag(content))
        return std::optional<std::string>();
    if (depth > kMaxNesting)
        return Error{"nests SVG pictures more than " + std::to_string(kMaxNesting) + " deep"};

    pugi::xml_document doc;
    // Processing instructions, comments, the declaration and the doctype are parsed as nodes, so
    // the cleaner can see and remove them and set changed. Skipped at parse time, they would stay
    // in a picture whose original bytes are kept. parse_ws_pcdata keeps whitespace-only text, so
    // the rewrite loses no blanks.
    const unsigned flags = pugi::parse_default | pugi::parse_pi | pugi::parse_comments |
                           pugi::parse_declaration | pugi::parse_doctype | pugi::parse_ws_pcdata;
    if (!doc.load_buffer(content.data(), content.size(), flags))
        return Error{"is an SVG picture that is not well-formed XML"};
    Cleaner cleaner{budget, depth, false, {}};
    cleaner.clean(doc);
    // When nothing changed, the answer is nothing, and the caller keeps the original bytes,
    // compressed or not.
    if (!cleaner.changed)
        return std::optional<std::string>();
    // Written as UTF-8 whatever the original was.
    for (pugi::xml_node n : doc.children()) {
        if (n.type() == pugi::node_declaration && n.attribute("encoding"))
            n.attribute("encoding").set_value("UTF-8");
    }
    std::ostringstream text;
    // format_raw adds no indentation. format_no_declaration only stops pugixml adding a default
    // declaration; the document's own declaration, rewritten above, is still written.
    doc.save(text, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::optional<std::string>(text.str());
}

} // namespace

bool holdsSvgTag(std::string_view text) {
    // Worked example: in "<p:svg" the name "p" is skipped up to the ':', and "svg" follows, so it
    // counts. "</svg" does not count, since '/' is not a name character. Only three letters are
    // compared, so a name such as "svgx" counts too.
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (startsWithNoCase(text.substr(at + 1), "svg"))
            return true;
        std::size_t end = at + 1;
        while (end < text.size() && isNameChar(text[end]))
            ++end;
        if (end < text.size() && text[end] == ':' && startsWithNoCase(text.substr(end + 1), "svg"))
            return true;
    }
    return false;
}

Result<std::optional<std::string>> selfContainedPicture(std::string_view bytes, bool declaredSvg,
                                                        InflateBudget& budget) {
    // The top-level picture is depth 0.
    return picture(bytes, declaredSvg, budget, 0);
}

} // namespace quillora::docx::detail
