#pragma once

// The box layout shared by layout() and renderPdf(): a flat copy of the node tree, sized by
// flexbox rules on an endless page, then cut into pages.

#include "font_impl.h"
#include "quillora/common/result.h"
#include "quillora/pdf/document.h"
#include "text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::pdf::detail {

// How messages name a picture node: by its id where it has one.
inline std::string pictureName(const Node& node) {
    return node.id().empty() ? "a picture" : "picture \"" + node.id() + "\"";
}

struct ResolvedText {
    double fontSize = 12;
    Color color;
    bool bold = false;
    std::optional<double> lineHeight;
    TextAlign align = TextAlign::Left;
    TextWrap wrap = TextWrap::Normal;
};

struct PlacedLine {
    LineSpan span;
    double y = 0; // top of the line box; flow position, then page position after pagination
    int page = 0;
};

struct LBox {
    const Node* node = nullptr; // nullptr for the page root
    const StyleValues* style = nullptr;
    std::uint32_t parent = 0;
    std::uint32_t firstChild = 0;
    std::uint32_t childCount = 0;
    ResolvedText text;

    // Text nodes.
    const ShapedText* shaped = nullptr;
    std::vector<LineSpan> spans;
    double spansWidth = -1; // the content width `spans` were broken for
    std::vector<PlacedLine> lines;
    double drawSize = 0; // the font size the lines are set in: text.fontSize, or smaller for a
                         // figure text wider than its box
    double lineHeight = 0;
    double baseline = 0; // from the top of a line box

    // Pictures: pixel size.
    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;

    // Border box. During sizing x/y are relative to the parent's border box; afterwards they are
    // absolute flow positions (y grows over all pages, page breaks excluded).
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double maxContent = -1; // of the content, whatever width the style gives
    double minContent = -1;
    int firstPage = 0;
    int lastPage = 0;
};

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
    double contentLeft(const LBox& b) const;
    double contentTop(const LBox& b) const;
    double contentWidth(const LBox& b) const;
    double contentHeight(const LBox& b) const;
    // Left end of a text line, after the text alignment.
    double lineLeft(const LBox& b, const LineSpan& span) const;

private:
    Status build();
    double intrinsic(std::uint32_t i, bool max);
    double contentSize(std::uint32_t i, bool max);
    double layoutBox(std::uint32_t i, double width, std::optional<double> height);
    double layoutColumn(std::uint32_t i, double innerW, std::optional<double> innerH);
    double layoutRow(std::uint32_t i, double innerW, std::optional<double> innerH);
    void layoutText(LBox& b, double innerW);
    void stretchTo(std::uint32_t i, double height);
    void toAbsolute(std::uint32_t i, double originX, double originY);
    void paginate(std::uint32_t i, double before);
    void paginateColumn(std::uint32_t i, double before);
    double leadHeight(std::uint32_t i) const;
    double chainHeight(std::uint32_t i, std::uint32_t k) const;
    void place(std::uint32_t i, double shift);
    void setPages(LBox& b) const;
    int pageOfTop(double y) const;
    int pageOfBottom(double y) const;

    const Document& m_document;
    const Font::Impl& m_font;
    ShapeCache m_shapes;
    std::vector<LBox> m_boxes;
    std::vector<std::uint32_t> m_order;
    double m_pageContentHeight = 0;
    double m_shift = 0;
    int m_pageCount = 1;
};

} // namespace quillora::pdf::detail
