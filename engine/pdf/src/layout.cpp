/*
 * Turns the engine's flat box list into the public layout result. It runs the engine, then walks
 * the boxes in document order and skips the page root. For each box it emits one fragment per page
 * it covers and, for text, each placed line's rectangle on its page and the source text it shows.
 */
#include "quillora/pdf/layout.h"

#include "layout_engine.h"

#include <algorithm>

namespace quillora::pdf {

// Linear scan in document order, so with duplicate ids the first box wins; returns nullptr when no
// box matches.
const BoxLayout* LayoutResult::find(std::string_view id) const {
    const auto it =
        std::find_if(boxes.begin(), boxes.end(), [&](const BoxLayout& b) { return b.id == id; });
    return it == boxes.end() ? nullptr : &*it;
}

Result<LayoutResult> layout(const Document& document, const Font& font) {
    detail::LayoutEngine engine(document, font.impl());
    if (auto ran = engine.run(); !ran)
        return ran.error();

    LayoutResult result;
    result.pageSize = document.pageSize;
    result.pageCount = engine.pageCount();
    const auto& boxes = engine.boxes();
    for (const std::uint32_t i : engine.order()) {
        const detail::LBox& b = boxes[i];
        // The page root has no node and no public counterpart.
        if (b.node == nullptr)
            continue;
        BoxLayout out;
        out.node = b.node;
        out.id = b.node->id();
        // Fragments run from firstPage to lastPage inclusive, each clipped to that page by
        // pageRect.
        for (int page = b.firstPage; page <= b.lastPage; ++page) {
            const auto r = engine.pageRect(i, page);
            out.fragments.push_back(Fragment{page, Rect{r.x, r.y, r.w, r.h}});
        }
        if (b.shaped != nullptr) {
            // drawSize, the size the lines are actually set in, turns span widths from font units
            // into points.
            const double scale = b.drawSize / font.unitsPerEm();
            for (const detail::PlacedLine& line : b.lines) {
                TextLine t;
                t.page = line.page;
                t.rect = Rect{engine.lineLeft(b, line.span), engine.toPage(line.y, line.page),
                              line.span.width * scale, b.lineHeight};
                // unitEnd is exclusive, so the text runs from the first unit's first byte to the
                // last unit's end byte; an empty span leaves the text empty.
                if (line.span.unitEnd > line.span.unitBegin) {
                    const auto& units = b.shaped->units;
                    const std::uint32_t from = units[line.span.unitBegin].byteBegin;
                    const std::uint32_t to = units[line.span.unitEnd - 1].byteEnd;
                    t.text = b.shaped->text.substr(from, to - from);
                }
                out.lines.push_back(std::move(t));
            }
        }
        result.boxes.push_back(std::move(out));
    }
    return result;
}

} // namespace quillora::pdf
