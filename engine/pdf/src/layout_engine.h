#pragma once

// The box layout shared by layout() and renderPdf(): a flat copy of the node tree, sized by
// flexbox rules on an endless page (rows share their width as row_distribution.h says), then cut
// into pages (pagination.h).

#include "font_impl.h"
#include "layout_box.h"
#include "quillora/common/result.h"
#include "quillora/pdf/document.h"
#include "text.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillora::pdf::detail {

class LayoutEngine {
public:
    LayoutEngine(const Document& document, const Font::Impl& font);

    // Sizes and paginates. Fails on a picture whose PNG header cannot be read.
    Status run();

    const std::vector<LBox>& boxes() const { return m_boxes; }
    // Box indices in document order (root first).
    const std::vector<std::uint32_t>& order() const { return m_order; }
    int pageCount() const { return m_pageCount; }
    const Document& document() const { return m_document; }
    const Font::Impl& font() const { return m_font; }

    // Where the part of box `i` on `page` sits on that page (border box), clipped to the content
    // area of the page when the box continues over a page break.
    struct PageRect {
        double x, y, w, h;
        bool first, last; // whether the box starts / ends on this page
    };
    PageRect pageRect(std::uint32_t i, int page) const;
    // The page position of a flow position that lies on `page`.
    double toPage(double flowY, int page) const;
    // Left end of a text line, after the text alignment.
    double lineLeft(const LBox& b, const LineSpan& span) const;

private:
    Status build();
    double intrinsic(std::uint32_t i, bool max);
    double contentSize(std::uint32_t i, bool max);
    double layoutBox(std::uint32_t i, double width, std::optional<double> height);
    double layoutColumn(std::uint32_t i, double innerW, std::optional<double> innerH);
    double layoutRow(std::uint32_t i, double innerW, std::optional<double> innerH);
    void stretchTo(std::uint32_t i, double height);
    void toAbsolute(std::uint32_t i, double originX, double originY);

    const Document& m_document;
    const Font::Impl& m_font;
    ShapeCache m_shapes;
    std::vector<LBox> m_boxes;
    std::vector<std::uint32_t> m_order;
    double m_pageContentHeight = 0;
    int m_pageCount = 1;
};

} // namespace quillora::pdf::detail
