#pragma once

// Text preparation for layout and drawing: cleaning, shaping with HarfBuzz and line breaking.
// Widths here are in font units; the caller scales by font size / units per em.

#include "font_impl.h"
#include "quillora/pdf/style.h"

#include <hb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillora::pdf::detail {

struct Glyph {
    std::uint32_t id = 0;
    std::int32_t advance = 0;
    std::int32_t xOffset = 0;
    std::int32_t yOffset = 0;
};

// A cluster of glyphs that is never split across lines (a character with its marks, a ligature).
struct TextUnit {
    std::uint32_t byteBegin = 0; // into ShapedText::text
    std::uint32_t byteEnd = 0;
    std::uint32_t glyphBegin = 0; // into ShapedText::glyphs
    std::uint32_t glyphEnd = 0;
    std::int32_t advance = 0;
    bool space = false;       // a breaking space: a line may end after it, and it hangs there
    bool breakAfter = false;  // a line may end after it (spaces, hyphens between letters)
    bool figureSpace = false; // a space of any kind not between two digits: a figure text's
                              // only break opportunity, hanging at the end of its line
};

struct Paragraph {
    std::uint32_t unitBegin = 0;
    std::uint32_t unitEnd = 0;
};

struct ShapedText {
    std::string text; // cleaned UTF-8
    std::vector<Glyph> glyphs;
    std::vector<TextUnit> units;
    std::vector<Paragraph> paragraphs; // one per line of the source text
    double maxContent = 0;             // widest paragraph on one line, without trailing spaces
    double minContent = 0;             // widest piece that has no break opportunity
    double figureMinContent = 0;       // the same for TextWrap::Figures
};

// One line of a broken paragraph: units [unitBegin, unitEnd) with trailing spaces left out.
struct LineSpan {
    std::uint32_t unitBegin = 0;
    std::uint32_t unitEnd = 0;
    double width = 0;
};

// Any bytes to drawable UTF-8: invalid sequences and noncharacters (U+FDD0..U+FDEF, U+FFFE,
// U+FFFF and their likes in every plane) become U+FFFD, CR LF / CR / U+2028 / U+2029 /
// U+0085 become "\n", tabs become spaces, other control characters are dropped, and a final line
// break is dropped.
std::string cleanText(std::string_view raw);

// Greedy line breaking of every paragraph to maxWidth font units, at the break opportunities of
// `wrap`. In Normal a word wider than a line is broken between clusters; in Figures it is left
// whole on a line of its own. Appends to `out`.
void breakLines(const ShapedText& shaped, double maxWidth, TextWrap wrap,
                std::vector<LineSpan>& out);

// Shaped texts kept with a Font across renderings, since invoices repeat most of their texts
// (labels, units, rates). Safe for concurrent use; forgets everything when it grows past its
// limit, so memory stays bounded in a long-lived process.
class ShapeStore {
public:
    static constexpr std::size_t kLimit = 20000;

    std::shared_ptr<const ShapedText> find(std::string_view raw) const;
    // Keeps `shaped` unless the text is already known; returns the kept one.
    std::shared_ptr<const ShapedText> insert(std::string_view raw,
                                             std::shared_ptr<const ShapedText> shaped);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<const ShapedText>, Hash, std::equal_to<>>
        m_entries;
};

// The texts of one layout: each distinct string is shaped once (or taken from the Font's
// store). The viewed strings must outlive the cache.
class ShapeCache {
public:
    explicit ShapeCache(const Font::Impl& font);
    ~ShapeCache();
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    const ShapedText& get(std::string_view raw);

private:
    void shape(ShapedText& shaped);

    const Font::Impl& m_font;
    hb_buffer_t* m_buffer;
    std::unordered_map<std::string_view, std::shared_ptr<const ShapedText>> m_entries;
};

} // namespace quillora::pdf::detail
