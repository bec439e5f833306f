/*
 * Copies the document tree into a flat box list and sizes it with flexbox-like rules on one
 * endless column, then hands it to pagination. build stores boxes breadth first, so each box's
 * children sit at firstChild up to firstChild + childCount, and it records document order. run
 * lays out the root as a column and turns parent-relative positions into absolute flow positions
 * with toAbsolute. It then paginates. Sizing recurses through layoutBox, which picks layoutColumn
 * or layoutRow and caches intrinsic widths per box. pageRect, toPage and lineLeft read the result,
 * so run must succeed before they are used.
 */
#include "layout_engine.h"

#include "pagination.h"
#include "quillora/pdf/png.h"
#include "row_distribution.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillora::pdf::detail {
namespace {

// Font size before any style sets one; the page style's own text settings are applied on top of
// it.
constexpr double kDefaultFontSize = 12;

// Margins in points; percentages are of the container's content width, as in CSS; auto is 0
// until free space is shared out.
double marginOf(const Length& l, double containerWidth) {
    // For example, a 10% margin in a 300-point content width resolves to 30 points.
    return l.resolve(containerWidth).value_or(0.0);
}

// Each field the node leaves unset keeps the parent's value; negative font sizes and line heights
// clamp to 0.
ResolvedText inherit(const ResolvedText& parent, const TextStyle& own) {
    ResolvedText t = parent;
    if (own.fontSize)
        t.fontSize = std::max(0.0, *own.fontSize);
    if (own.color)
        t.color = *own.color;
    if (own.bold)
        t.bold = *own.bold;
    if (own.lineHeight)
        t.lineHeight = std::max(0.0, *own.lineHeight);
    if (own.align)
        t.align = *own.align;
    if (own.wrap)
        t.wrap = *own.wrap;
    return t;
}

// Counts every node, descending only into box nodes as build does, so the reserve there matches
// the number of boxes pushed.
std::size_t countNodes(const std::vector<Node>& nodes) {
    std::size_t n = nodes.size();
    for (const Node& node : nodes) {
        if (node.kind() == Node::Kind::Box)
            n += countNodes(node.children());
    }
    return n;
}

} // namespace

LayoutEngine::LayoutEngine(const Document& document, const Font::Impl& font)
    : m_document(document), m_font(font), m_shapes(font) {}

Status LayoutEngine::build() {
    LBox root;
    root.style = &m_document.page.values();
    ResolvedText defaults;
    defaults.fontSize = kDefaultFontSize;
    root.text = inherit(defaults, root.style->text);
    m_boxes.reserve(1 + countNodes(m_document.content));
    m_boxes.push_back(root);

    const double upem = m_font.unitsPerEm;
    // Breadth first, so that the children of every box lie next to each other.
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        const Node* node = m_boxes[i].node;
        // The root's children are the document content; a node box's children are its node's
        // children.
        const std::vector<Node>& kids = node == nullptr ? m_document.content : node->children();
        const bool holdsChildren = node == nullptr || node->kind() == Node::Kind::Box;
        const ResolvedText parentText = m_boxes[i].text;
        // firstChild is the list's current end, so the children pushed below land contiguously
        // from it; a non-box node keeps childCount 0.
        m_boxes[i].firstChild = static_cast<std::uint32_t>(m_boxes.size());
        m_boxes[i].childCount = holdsChildren ? static_cast<std::uint32_t>(kids.size()) : 0;
        if (!holdsChildren)
            continue;
        for (const Node& kid : kids) {
            LBox c;
            c.node = &kid;
            c.style = &kid.style().values();
            c.parent = static_cast<std::uint32_t>(i);
            c.text = inherit(parentText, c.style->text);
            if (kid.kind() == Node::Kind::Text) {
                c.shaped = &m_shapes.get(kid.text());
                // With upem 1000, ascender 800, descender -200, lineGap 0 and fontSize 12: the
                // scale is 0.012, natural is 12 and lineHeight is 12. A lineHeight factor of 1.5
                // gives 18 instead.
                const double scale = c.text.fontSize / upem;
                const double natural = (m_font.ascender - m_font.descender) * scale;
                c.lineHeight = c.text.lineHeight
                                   ? *c.text.lineHeight * c.text.fontSize
                                   : (m_font.ascender - m_font.descender + m_font.lineGap) * scale;
                // Half the extra leading goes above the ascender. In the 18-point example: (18 -
                // 12) / 2 + 9.6 = 12.6.
                c.baseline = (c.lineHeight - natural) / 2 + m_font.ascender * scale;
            } else if (const auto& drawing = kid.drawing()) {
                // Written as a negated test so that NaN sizes, for which every comparison is
                // false, fail as well.
                if (!(drawing->width > 0 && drawing->height > 0 &&
                      drawing->width < std::numeric_limits<double>::infinity() &&
                      drawing->height < std::numeric_limits<double>::infinity())) {
                    return Error{pictureName(kid) + " is a drawing without a size"};
                }
                c.pixelWidth = drawing->width;
                c.pixelHeight = drawing->height;
            } else if (kid.kind() == Node::Kind::Image) {
                const auto& png = kid.png();
                if (!png)
                    return Error{pictureName(kid) + " is not a PNG file"};
                // Only the size from the PNG header is read here; a failure ends the build with
                // its error.
                auto size = readPngSize(*png, pictureName(kid));
                if (!size)
                    return size.error();
                c.pixelWidth = size.value().width;
                c.pixelHeight = size.value().height;
            }
            m_boxes.push_back(c);
        }
    }

    // Document order, for pagination and drawing.
    m_order.reserve(m_boxes.size());
    // Preorder walk with an explicit stack; children are pushed last to first so the first child
    // pops first, giving document order.
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        m_order.push_back(i);
        const LBox& b = m_boxes[i];
        for (std::uint32_t k = b.childCount; k > 0; --k)
            stack.push_back(b.firstChild + k - 1);
    }
    return {};
}

Status LayoutEngine::run() {
    if (auto built = build(); !built)
        return built.error();

    const PageSize size = m_document.pageSize;
    const StyleValues& page = m_document.page.values();
    // The page style's padding acts as the page margin, so the content area is the page size minus
    // it.
    m_pageContentHeight = size.height - page.paddingTop - page.paddingBottom;
    const double contentWidth = size.width - page.paddingLeft - page.paddingRight;
    // Less than one point of room in either direction fails the whole layout.
    if (m_pageContentHeight < 1 || contentWidth < 1) {
        return Error{"the page margins leave no room for content"};
    }

    LBox& root = m_boxes[0];
    root.w = contentWidth;
    // The root is always laid out as a column with no given height, so it grows to hold all
    // content.
    root.h = layoutColumn(0, contentWidth, std::nullopt);
    // root.x starts at 0, so this offsets every child by the left padding. Flow y starts at 0 at
    // the content top; toPage adds the top padding later.
    toAbsolute(0, page.paddingLeft, 0);
    root.x = page.paddingLeft;
    root.y = 0;

    // Shifts boxes and lines down across page breaks, sets their page indices and returns the
    // number of pages.
    m_pageCount = paginate(m_boxes, m_pageContentHeight);
    return {};
}

// ---- sizing ----------------------------------------------------------------

double LayoutEngine::intrinsic(std::uint32_t i, bool max) {
    const LBox& b = m_boxes[i];
    // A point width on a node overrides its content; the root and percent or auto widths fall back
    // to the content size.
    if (b.node != nullptr && b.style->width.unit() == Length::Unit::Points) {
        return std::max(0.0, b.style->width.value());
    }
    return contentSize(i, max);
}

// Border-box width the content asks for, whatever width the box is given.
double LayoutEngine::contentSize(std::uint32_t i, bool max) {
    LBox& b = m_boxes[i];
    // -1 marks "not computed"; results are clamped to at least 0, so a stored value is always a
    // hit.
    double& cached = max ? b.maxContent : b.minContent;
    if (cached >= 0)
        return cached;

    const StyleValues& s = *b.style;
    double value = 0;
    if (isBox(b)) {
        double acc = 0;
        // The root always counts as a column, whatever its style's direction.
        const bool row = b.node != nullptr && s.direction == Direction::Row;
        for (std::uint32_t k = 0; k < b.childCount; ++k) {
            const std::uint32_t c = b.firstChild + k;
            const StyleValues& cs = *m_boxes[c].style;
            // Only point margins count; percent and auto margins need a container width, which is
            // not known here.
            const auto fixed = [](const Length& l) {
                return l.unit() == Length::Unit::Points ? l.value() : 0.0;
            };
            const double contribution =
                intrinsic(c, max) + fixed(cs.marginLeft) + fixed(cs.marginRight);
            // A row sums its children and a column takes the widest. Two row children of 50 and 70
            // with a gap of 10 give 130 plus the insets.
            acc = row ? acc + contribution : std::max(acc, contribution);
        }
        if (row && b.childCount > 1)
            acc += s.gap * (b.childCount - 1);
        value = acc + (b.node != nullptr ? horizontalInset(s) : 0);
    } else if (b.node->kind() == Node::Kind::Text) {
        const double scale = b.text.fontSize / m_font.unitsPerEm;
        // Shaped widths are in font units, scaled by the style font size; figure-wrapped text uses
        // its own minimum.
        const double minContent =
            b.text.wrap == TextWrap::Figures ? b.shaped->figureMinContent : b.shaped->minContent;
        value = (max ? b.shaped->maxContent : minContent) * scale + horizontalInset(s);
    } else {
        // A fixed height sets the width through the aspect ratio: a 200×100 picture at content
        // height 60 is 120 wide. Otherwise its pixel width counts as points.
        const double ratio = b.pixelWidth / b.pixelHeight;
        value = s.height.unit() == Length::Unit::Points
                    ? std::max(0.0, s.height.value() - verticalInset(s)) * ratio
                    : b.pixelWidth;
        value += horizontalInset(s);
    }
    cached = std::max(0.0, value);
    return cached;
}

double LayoutEngine::layoutBox(std::uint32_t i, double width, std::optional<double> height) {
    LBox& b = m_boxes[i];
    const StyleValues& s = *b.style;
    // Negative widths clamp to 0. The root never comes here: its null node would make the switch
    // below invalid, so run sizes it through layoutColumn.
    width = std::max(0.0, width);
    b.w = width;
    const double innerW = std::max(0.0, width - horizontalInset(s));
    std::optional<double> innerH;
    if (height)
        innerH = std::max(0.0, *height - verticalInset(s));

    double contentH = 0;
    switch (b.node->kind()) {
    case Node::Kind::Text:
        breakTextLines(b, innerW, m_font.unitsPerEm);
        // breakTextLines fills spans for this content width; the height is one lineHeight per
        // line.
        contentH = static_cast<double>(b.spans.size()) * b.lineHeight;
        break;
    case Node::Kind::Image:
        // A given inner height wins; otherwise the height keeps the aspect ratio for the width.
        contentH = innerH ? *innerH : innerW * b.pixelHeight / b.pixelWidth;
        break;
    case Node::Kind::Box:
        contentH = s.direction == Direction::Row ? layoutRow(i, innerW, innerH)
                                                 : layoutColumn(i, innerW, innerH);
        break;
    }
    // A given height is the border box and replaces the content height; otherwise the insets are
    // added to the content height.
    b.h = height ? std::max(0.0, *height) : contentH + verticalInset(s);
    return b.h;
}

double LayoutEngine::layoutColumn(std::uint32_t i, double innerW, std::optional<double> innerH) {
    const LBox& b = m_boxes[i];
    const StyleValues& s = *b.style;
    // The root has no border or padding, so its children start at its own origin.
    const double insetX = b.node ? s.borderLeft.width + s.paddingLeft : 0;
    const double insetY = b.node ? s.borderTop.width + s.paddingTop : 0;
    const std::uint32_t n = b.childCount;

    double used = 0; // children and their margins, gaps included
    double growSum = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t ci = b.firstChild + k;
        LBox& c = m_boxes[ci];
        const StyleValues& cs = *c.style;
        const double ml = marginOf(cs.marginLeft, innerW);
        const double mr = marginOf(cs.marginRight, innerW);
        const bool autoL = cs.marginLeft.isAuto();
        const bool autoR = cs.marginRight.isAuto();
        const Align align = cs.alignSelf.value_or(s.alignItems);

        double w = 0;
        // A resolved width wins. Stretch fills the available width only when neither side margin
        // is auto. Otherwise the width is the available width clamped between min and max content:
        // min 40, max 200 and avail 120 give 120; avail 20 gives 40; avail 300 gives 200.
        if (auto explicitW = cs.width.resolve(innerW)) {
            w = *explicitW;
        } else {
            const double avail = std::max(0.0, innerW - ml - mr);
            if (align == Align::Stretch && !autoL && !autoR) {
                w = avail;
            } else {
                w = std::min(intrinsic(ci, true), std::max(intrinsic(ci, false), avail));
            }
        }
        layoutBox(ci, w, cs.height.resolve(innerH));

        const double free = innerW - c.w - ml - mr;
        double cross = 0;
        // Auto margins take the free space before alignment, clamped at 0. Alignment applies only
        // with no auto margin, and may go negative when the child overflows.
        if (autoL && autoR) {
            cross = std::max(0.0, free) / 2;
        } else if (autoL) {
            cross = std::max(0.0, free);
        } else if (!autoR) {
            if (align == Align::Center)
                cross = free / 2;
            if (align == Align::FlexEnd)
                cross = free;
        }
        c.x = insetX + ml + cross;
        // Vertical margins also resolve against the inner width.
        used += marginOf(cs.marginTop, innerW) + c.h + marginOf(cs.marginBottom, innerW);
        growSum += cs.flexGrow;
    }
    if (n > 1)
        used += s.gap * (n - 1);

    // Along the column: only a box of known height has space to share.
    double lead = 0;
    double between = 0;
    if (innerH) {
        double free = *innerH - used;
        // Growth needs a known height and positive free space. Free 90 with grows 1 and 2 adds 30
        // and 60, and the children are laid out again at those heights.
        if (free > kEps && growSum > 0) {
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint32_t ci = b.firstChild + k;
                const double grow = m_boxes[ci].style->flexGrow;
                if (grow > 0)
                    layoutBox(ci, m_boxes[ci].w, m_boxes[ci].h + free * grow / growSum);
            }
            used = *innerH;
            free = 0;
        }
        // Whatever free space remains, possibly negative, is spread by justify as a lead before
        // the first child and extra space between children.
        const MainAxisSpacing spacing = justifySpacing(s.justify, n, free);
        lead = spacing.lead;
        between = spacing.between;
    }

    // Second pass: stack the children top to bottom now that all heights are final.
    double y = lead;
    for (std::uint32_t k = 0; k < n; ++k) {
        LBox& c = m_boxes[b.firstChild + k];
        const StyleValues& cs = *c.style;
        y += marginOf(cs.marginTop, innerW);
        c.y = insetY + y;
        y += c.h + marginOf(cs.marginBottom, innerW) + between;
        if (k + 1 < n)
            y += s.gap;
    }
    // The caller uses this only when the box's height is not given, so the lead is left out.
    return used;
}

double LayoutEngine::layoutRow(std::uint32_t i, double innerW, std::optional<double> innerH) {
    const LBox& b = m_boxes[i];
    const StyleValues& s = *b.style;
    // Only node boxes reach a row, so their insets always apply.
    const double insetX = s.borderLeft.width + s.paddingLeft;
    const double insetY = s.borderTop.width + s.paddingTop;
    const std::uint32_t n = b.childCount;
    if (n == 0)
        return 0;

    std::vector<RowItem> items(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t ci = b.firstChild + k;
        const StyleValues& cs = *m_boxes[ci].style;
        RowItem& it = items[k];
        it.marginLeft = marginOf(cs.marginLeft, innerW);
        it.marginRight = marginOf(cs.marginRight, innerW);
        it.autoLeft = cs.marginLeft.isAuto();
        it.autoRight = cs.marginRight.isAuto();
        it.grow = cs.flexGrow;
        it.shrink = cs.flexShrink;
        const auto explicitW = cs.width.resolve(innerW);
        const auto basis = cs.flexBasis.resolve(innerW);
        // The basis is flexBasis, then width, then max content.
        it.basis = std::max(0.0, basis ? *basis : explicitW ? *explicitW : intrinsic(ci, true));
        // Like CSS's automatic minimum: an item does not shrink below its longest word (or its
        // given width when that is smaller).
        it.minMain =
            explicitW ? std::min(*explicitW, contentSize(ci, false)) : contentSize(ci, false);
    }
    // Sets each item's final width and its offset from the content left.
    distributeRow(items, innerW, s.gap, s.justify);

    double cross = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t ci = b.firstChild + k;
        LBox& c = m_boxes[ci];
        const StyleValues& cs = *c.style;
        // Each child is laid out at its distributed width. The cross size is the tallest child
        // plus its vertical margins, unless the row's height is given.
        layoutBox(ci, items[k].size, cs.height.resolve(innerH));
        c.x = insetX + items[k].offset;
        cross = std::max(cross,
                         marginOf(cs.marginTop, innerW) + c.h + marginOf(cs.marginBottom, innerW));
    }
    if (innerH)
        cross = *innerH;

    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t ci = b.firstChild + k;
        LBox& c = m_boxes[ci];
        const StyleValues& cs = *c.style;
        const double mt = marginOf(cs.marginTop, innerW);
        const double mb = marginOf(cs.marginBottom, innerW);
        const bool autoT = cs.marginTop.isAuto();
        const bool autoB = cs.marginBottom.isAuto();
        const Align align = cs.alignSelf.value_or(s.alignItems);
        // Only auto-height children without auto vertical margins stretch; kEps skips changes too
        // small to matter.
        if (align == Align::Stretch && cs.height.isAuto() && !autoT && !autoB) {
            const double target = std::max(0.0, cross - mt - mb);
            if (std::abs(target - c.h) > kEps)
                stretchTo(ci, target);
        }
        // Auto margins and alignment place the child vertically, the same way layoutColumn places
        // it horizontally.
        const double free = cross - c.h - mt - mb;
        double offset = 0;
        if (autoT && autoB) {
            offset = std::max(0.0, free) / 2;
        } else if (autoT) {
            offset = std::max(0.0, free);
        } else if (!autoB) {
            if (align == Align::Center)
                offset = free / 2;
            if (align == Align::FlexEnd)
                offset = free;
        }
        c.y = insetY + mt + offset;
    }
    return cross;
}

// Gives a box a new height from its row. Only boxes whose inside depends on their own height
// are laid out again; the rest just grow.
void LayoutEngine::stretchTo(std::uint32_t i, double height) {
    LBox& c = m_boxes[i];
    bool relayout = false;
    // A box needs a new layout when its content depends on its own height: a row, a justify other
    // than flex-start, or a child that grows or has a percent height.
    if (c.node->kind() == Node::Kind::Box && c.childCount > 0) {
        const StyleValues& s = *c.style;
        relayout = s.direction == Direction::Row || s.justify != Justify::FlexStart;
        for (std::uint32_t k = 0; k < c.childCount && !relayout; ++k) {
            const StyleValues& cs = *m_boxes[c.firstChild + k].style;
            relayout = cs.flexGrow > 0 || cs.height.unit() == Length::Unit::Percent;
        }
    }
    if (relayout) {
        layoutBox(i, c.w, height);
    } else {
        // Otherwise the children keep their positions and only the border box grows.
        c.h = height;
    }
}

void LayoutEngine::toAbsolute(std::uint32_t i, double originX, double originY) {
    LBox& b = m_boxes[i];
    b.x += originX;
    b.y += originY;
    // Lines are rebuilt from spans, one lineHeight apart from the content top, all on page 0 until
    // pagination moves them.
    if (b.shaped != nullptr) {
        b.lines.clear();
        b.lines.reserve(b.spans.size());
        double y = contentTop(b);
        for (const LineSpan& span : b.spans) {
            b.lines.push_back(PlacedLine{span, y, 0});
            y += b.lineHeight;
        }
    }
    // Children hold positions relative to this border box, so they take its now absolute position
    // as their origin.
    for (std::uint32_t k = 0; k < b.childCount; ++k)
        toAbsolute(b.firstChild + k, b.x, b.y);
}

// ---- pages -----------------------------------------------------------------

double LayoutEngine::toPage(double flowY, int page) const {
    // With page content height 700 and top padding 50, flow y 1450 on page 2 maps to 1450 - 1400 +
    // 50 = 100.
    return flowY - page * m_pageContentHeight + m_document.page.values().paddingTop;
}

LayoutEngine::PageRect LayoutEngine::pageRect(std::uint32_t i, int page) const {
    const LBox& b = m_boxes[i];
    PageRect r{};
    r.first = page == b.firstPage;
    r.last = page == b.lastPage;
    // On pages after the first, the box starts at the page's top; on pages before the last, it
    // ends at the page's end.
    const double top = r.first ? b.y : page * m_pageContentHeight;
    const double bottom = r.last ? b.y + b.h : (page + 1) * m_pageContentHeight;
    r.x = b.x;
    r.w = b.w;
    r.y = toPage(top, page);
    r.h = std::max(0.0, bottom - top);
    return r;
}

double LayoutEngine::lineLeft(const LBox& b, const LineSpan& span) const {
    const double scale = b.drawSize / m_font.unitsPerEm;
    // Free space goes negative when the line is wider than the content box, moving centred or
    // right-aligned text left of it. A content width of 100 with an 80-point centred line starts
    // 10 in.
    const double free = contentWidth(b) - span.width * scale;
    switch (b.text.align) {
    case TextAlign::Left:
        break;
    case TextAlign::Center:
        return contentLeft(b) + free / 2;
    case TextAlign::Right:
        return contentLeft(b) + free;
    }
    return contentLeft(b);
}

} // namespace quillora::pdf::detail
