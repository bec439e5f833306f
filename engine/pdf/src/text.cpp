/*
 * Turns raw bytes into drawable text, shapes it with HarfBuzz into glyphs and unbreakable units,
 * and breaks it into lines. ShapeCache::get is the entry point: it first looks in the font's
 * ShapeStore, which is shared across threads behind a mutex, and only on a miss runs cleanText and
 * shape, then publishes the result back to the store. shape splits the cleaned text at each '\n'
 * into paragraphs, marks each unit's break opportunities for both wrap modes and records the
 * intrinsic widths. breakLines then reads only the units and paragraphs to lay each paragraph out
 * greedily into LineSpans.
 */
#include "text.h"

#include "quillora/common/utf8.h"

#include <unicode/utf.h>

#include <algorithm>

namespace quillora::pdf::detail {
namespace {

// Spaces a line may break at. No-break spaces (U+00A0, U+2007, U+202F) are not among them:
// they hold amounts such as "1 234,50 €" together.
bool isBreakingSpace(char32_t cp) {
    // The U+2000..U+200A typographic spaces count, except U+2007, which isNoBreakSpace claims
    // instead.
    return cp == 0x20 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A && cp != 0x2007) ||
           cp == 0x205F || cp == 0x3000;
}

bool isNoBreakSpace(char32_t cp) {
    return cp == 0x00A0 || cp == 0x2007 || cp == 0x202F;
}

bool isDigit(char32_t cp) {
    return cp >= '0' && cp <= '9';
}

bool isHyphen(char32_t cp) {
    return cp == '-' || cp == 0x2010 || cp == 0x2013;
}

// Only used to decide whether a hyphen sits between two letters; U+0080..U+00BF, the
// multiplication and division signs and the punctuation and symbol range U+2000..U+2BFF are not
// letters, while anything else from U+00C0 up is.
bool isLetter(char32_t cp) {
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    return cp >= 0xC0 && !isBreakingSpace(cp) && cp != 0x00D7 && cp != 0x00F7 &&
           !(cp >= 0x2000 && cp <= 0x2BFF);
}

// Decodes the code point starting at byte `at`; the index is copied because utf8::next advances
// it.
char32_t firstCodePoint(const std::string& text, std::uint32_t at) {
    std::size_t i = at;
    return utf8::next(text, i);
}

} // namespace

std::string cleanText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const char32_t cp = utf8::next(raw, i);
        // A CR that is directly followed by LF swallows it, so "a\r\nb" gives "a\nb" with one
        // break, not two.
        if (cp == '\r') {
            if (i < raw.size() && raw[i] == '\n')
                ++i;
            out.push_back('\n');
        } else if (cp == '\n' || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
            out.push_back('\n');
        } else if (cp == '\t') {
            out.push_back(' ');
        } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            continue;
        } else if (U_IS_UNICODE_NONCHAR(cp)) {
            // Valid Unicode that a paste can carry, but cairo refuses the whole text for it.
            utf8::append(out, utf8::kReplacement);
        } else {
            utf8::append(out, cp);
        }
    }
    // Only one final break is removed: "a\n\n" becomes "a\n", which still shapes into two
    // paragraphs, the second empty.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The HarfBuzz buffer is created once and reused for every paragraph this cache shapes; copying is
// deleted so only this object destroys it.
ShapeCache::ShapeCache(const Font::Impl& font) : m_font(font), m_buffer(hb_buffer_create()) {}

ShapeCache::~ShapeCache() {
    hb_buffer_destroy(m_buffer);
}

// Hands out a shared_ptr, so an entry stays alive for its holders even after insert clears the
// map.
std::shared_ptr<const ShapedText> ShapeStore::find(std::string_view raw) const {
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(raw);
    return it == m_entries.end() ? nullptr : it->second;
}

std::shared_ptr<const ShapedText> ShapeStore::insert(std::string_view raw,
                                                     std::shared_ptr<const ShapedText> shaped) {
    const std::lock_guard lock(m_mutex);
    // Dropping everything at the limit keeps memory bounded; texts already handed out survive
    // through their shared_ptrs.
    if (m_entries.size() >= kLimit)
        m_entries.clear();
    // If another thread inserted the same text in the meantime, try_emplace keeps that entry and
    // drops `shaped`, so every caller ends up with the same object.
    return m_entries.try_emplace(std::string(raw), std::move(shaped)).first->second;
}

// The key is a view into the caller's string, which is why those strings must outlive the cache. A
// new key gets an empty pointer first and is filled from the store or by shaping, so each distinct
// text is shaped at most once per cache.
const ShapedText& ShapeCache::get(std::string_view raw) {
    auto [it, inserted] = m_entries.try_emplace(raw);
    if (inserted) {
        it->second = m_font.shapes->find(raw);
        // The store's lock is not held between find and insert, so two threads may both shape one
        // text; insert settles which copy is kept.
        if (!it->second) {
            auto shaped = std::make_shared<ShapedText>();
            shaped->text = cleanText(raw);
            shape(*shaped);
            it->second = m_font.shapes->insert(raw, std::move(shaped));
        }
    }
    return *it->second;
}

void ShapeCache::shape(ShapedText& shaped) {
    const std::string& text = shaped.text;
    // An empty text gets no paragraphs, so its widths stay 0 and breakLines emits nothing for it.
    if (text.empty())
        return; // no lines at all, like an empty box
    std::size_t begin = 0;
    while (true) {
        // Each '\n' ends a paragraph: "a\n\nb" gives three paragraphs, the middle one with
        // unitBegin == unitEnd.
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();

        Paragraph paragraph;
        // An empty paragraph is still pushed with no units, so breakLines gives it one empty line.
        paragraph.unitBegin = paragraph.unitEnd = static_cast<std::uint32_t>(shaped.units.size());
        if (end > begin) {
            hb_buffer_clear_contents(m_buffer);
            // The whole text is added with only the paragraph's range as the item, so cluster
            // values are byte offsets into the whole text and units can index it directly.
            hb_buffer_add_utf8(m_buffer, text.data(), static_cast<int>(text.size()),
                               static_cast<unsigned>(begin), static_cast<int>(end - begin));
            // Lines run left to right whatever the script; the face has no right-to-left
            // letters, and keeping one direction keeps breaking and drawing simple.
            hb_buffer_set_direction(m_buffer, HB_DIRECTION_LTR);
            // Fills in only script and language; the direction set above is kept.
            hb_buffer_guess_segment_properties(m_buffer);
            hb_shape(m_font.font, m_buffer, nullptr, 0);

            unsigned count = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(m_buffer, &count);
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(m_buffer, &count);
            for (unsigned g = 0; g < count; ++g) {
                const auto glyphIndex = static_cast<std::uint32_t>(shaped.glyphs.size());
                // A new unit starts whenever the cluster changes, so glyphs sharing a cluster (a
                // ligature, a base with its marks) stay one unit. Left-to-right clusters rise, so
                // each unit ends where the next begins.
                if (g == 0 || infos[g].cluster != infos[g - 1].cluster) {
                    if (!shaped.units.empty() && g != 0) {
                        shaped.units.back().byteEnd = infos[g].cluster;
                    }
                    TextUnit unit;
                    unit.byteBegin = infos[g].cluster;
                    unit.glyphBegin = glyphIndex;
                    shaped.units.push_back(unit);
                }
                TextUnit& unit = shaped.units.back();
                unit.glyphEnd = glyphIndex + 1;
                unit.advance += positions[g].x_advance;
                shaped.glyphs.push_back(Glyph{infos[g].codepoint, positions[g].x_advance,
                                              positions[g].x_offset, positions[g].y_offset});
            }
            // The paragraph's last unit ends at its '\n' (or at the text's end), not at the next
            // paragraph.
            if (count > 0)
                shaped.units.back().byteEnd = static_cast<std::uint32_t>(end);
            paragraph.unitEnd = static_cast<std::uint32_t>(shaped.units.size());

            for (std::uint32_t u = paragraph.unitBegin; u < paragraph.unitEnd; ++u) {
                TextUnit& unit = shaped.units[u];
                const char32_t cp = firstCodePoint(text, unit.byteBegin);
                unit.space = isBreakingSpace(cp);
                unit.breakAfter = unit.space || cp == 0x200B;
                // Neighbours are only looked at for units strictly inside the paragraph; at its
                // edges before and after stay 0, which is neither a digit nor a letter.
                const bool inside = u > paragraph.unitBegin && u + 1 < paragraph.unitEnd;
                const char32_t before =
                    inside ? firstCodePoint(text, shaped.units[u - 1].byteBegin) : 0;
                const char32_t after =
                    inside ? firstCodePoint(text, shaped.units[u + 1].byteBegin) : 0;
                // "A-B" may break after the hyphen, while "2025-0042" may not; a hyphen at either
                // edge of a paragraph never breaks.
                if (isHyphen(cp) && inside)
                    unit.breakAfter = isLetter(before) && isLetter(after);
                // In "1 234,50 €", the no-break space between 1 and 234 is not a figure space, but
                // the one before € is, because € is no digit.
                unit.figureSpace =
                    (unit.space || isNoBreakSpace(cp)) && !(isDigit(before) && isDigit(after));
            }
        }
        shaped.paragraphs.push_back(paragraph);
        if (end >= text.size())
            break;
        begin = end + 1;
    }

    // Intrinsic widths: the whole paragraph on one line, and the widest unbreakable piece.
    for (const Paragraph& p : shaped.paragraphs) {
        // line sums every advance; ink takes its value after each non-space, so trailing spaces
        // drop out. Example with 10-unit advances, "ab cd": maxContent 50, minContent 20.
        double line = 0;
        double ink = 0;
        double piece = 0;
        double figurePiece = 0;
        for (std::uint32_t u = p.unitBegin; u < p.unitEnd; ++u) {
            const TextUnit& unit = shaped.units[u];
            line += unit.advance;
            // Spaces never add to piece: they only end it, through breakAfter.
            if (!unit.space) {
                ink = line;
                piece += unit.advance;
            }
            if (!unit.figureSpace)
                figurePiece += unit.advance;
            // The maximum is taken before the reset, so the piece that ends at this unit still
            // counts.
            shaped.minContent = std::max(shaped.minContent, piece);
            shaped.figureMinContent = std::max(shaped.figureMinContent, figurePiece);
            if (unit.breakAfter)
                piece = 0;
            if (unit.figureSpace)
                figurePiece = 0;
        }
        shaped.maxContent = std::max(shaped.maxContent, ink);
    }
}

namespace {

// Trailing spaces of the mode in use (figure spaces in Figures, which include no-break spaces) are
// left out of the span and its width; a line of only such spaces ends up empty with width 0.
void emitLine(const ShapedText& shaped, std::uint32_t begin, std::uint32_t end, bool figures,
              std::vector<LineSpan>& out) {
    while (end > begin &&
           (figures ? shaped.units[end - 1].figureSpace : shaped.units[end - 1].space))
        --end;
    double width = 0;
    for (std::uint32_t u = begin; u < end; ++u)
        width += shaped.units[u].advance;
    out.push_back(LineSpan{begin, end, width});
}

} // namespace

void breakLines(const ShapedText& shaped, double maxWidth, TextWrap wrap,
                std::vector<LineSpan>& out) {
    // Slack for widths that went through a round trip in points.
    const double limit = maxWidth + 0.01;
    const bool figures = wrap == TextWrap::Figures;
    for (const Paragraph& p : shaped.paragraphs) {
        std::uint32_t lineStart = p.unitBegin;
        double width = 0;            // units [lineStart, i)
        std::int64_t lastBreak = -1; // a line may end after this unit
        double widthAtBreak = 0;     // units [lineStart, lastBreak]
        std::uint32_t i = p.unitBegin;
        while (i < p.unitEnd) {
            const TextUnit& unit = shaped.units[i];
            // A space never overflows a line: it is always added and marks the latest break, so it
            // hangs past the limit.
            if (figures ? unit.figureSpace : unit.space) {
                width += unit.advance;
                lastBreak = i;
                widthAtBreak = width;
                ++i;
                continue;
            }
            // Example, limit 50 and 20-unit advances, "ab cd": after the space width is 60 and the
            // break is at it; c overflows, so [a b] is emitted at width 40, width drops to 0 and c
            // is tried again on the new line.
            if (width + unit.advance > limit) {
                // lastBreak is reset after use, and a split between clusters moves lineStart past
                // it, so a break left over from an earlier line never counts.
                if (lastBreak >= static_cast<std::int64_t>(lineStart)) {
                    const auto next = static_cast<std::uint32_t>(lastBreak + 1);
                    emitLine(shaped, lineStart, next, figures, out);
                    width -= widthAtBreak;
                    lineStart = next;
                    lastBreak = -1;
                    continue;
                }
                // Without a break opportunity, Normal splits before unit i. Figures, or a unit
                // alone at the start of a line, falls through, so the unit is added anyway and the
                // line overflows.
                if (i > lineStart && !figures) {
                    emitLine(shaped, lineStart, i, figures, out);
                    width = 0;
                    lineStart = i;
                    continue;
                }
            }
            width += unit.advance;
            // Hyphens and U+200B only break in Normal; in Figures the figure spaces handled above
            // are the only breaks.
            if (!figures && unit.breakAfter) {
                lastBreak = i;
                widthAtBreak = width;
            }
            ++i;
        }
        // Each paragraph ends with one more line, even an empty one, so every paragraph yields at
        // least one span.
        emitLine(shaped, lineStart, p.unitEnd, figures, out);
    }
}

} // namespace quillora::pdf::detail
