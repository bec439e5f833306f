#include "layout_engine.h"

#include "quillora/pdf/png.h"

#include <algorithm>
#include <cmath>

namespace quillora::pdf::detail {
namespace {

// Tolerance for comparing positions in points: far below anything visible, far above the
// rounding of sums of a few hundred values.
constexpr double kEps = 1e-6;
constexpr double kDefaultFontSize = 12;

double horizontalInset(const StyleValues& s) {
    return s.paddingLeft + s.paddingRight + s.borderLeft.width + s.borderRight.width;
}

double verticalInset(const StyleValues& s) {
    return s.paddingTop + s.paddingBottom + s.borderTop.width + s.borderBottom.width;
}

// Margins in points; percentages are of the container's content width, as in CSS; auto is 0
// until free space is shared out.
double marginOf(const Length& l, double containerWidth) {
    return l.resolve(containerWidth).value_or(0.0);
}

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

bool isBox(const LBox& b) {
    return b.node == nullptr || b.node->kind() == Node::Kind::Box;
}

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
        const std::vector<Node>& kids = node == nullptr ? m_document.content : node->children();
        const bool holdsChildren = node == nullptr || node->kind() == Node::Kind::Box;
        const ResolvedText parentText = m_boxes[i].text;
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
                const double scale = c.text.fontSize / upem;
                const double natural = (m_font.ascender - m_font.descender) * scale;
                c.lineHeight = c.text.lineHeight
                                   ? *c.text.lineHeight * c.text.fontSize
                                   : (m_font.ascender - m_font.descender + m_font.lineGap) * scale;
                c.baseline = (c.lineHeight - natural) / 2 + m_font.ascender * scale;
            } else if (kid.kind() == Node::Kind::Image) {
                const auto& png = kid.png();
                if (!png)
                    return Error{pictureName(kid) + " is not a PNG file"};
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
    m_pageContentHeight = size.height - page.paddingTop - page.paddingBottom;
    const double contentWidth = size.width - page.paddingLeft - page.paddingRight;
    if (m_pageContentHeight < 1 || contentWidth < 1) {
        return Error{"the page margins leave no room for content"};
    }

    LBox& root = m_boxes[0];
    root.w = contentWidth;
    root.h = layoutColumn(0, contentWidth, std::nullopt);
    toAbsolute(0, page.paddingLeft, 0);
    root.x = page.paddingLeft;
    root.y = 0;

    // The root is a column that always splits: paginate its children one by one.
    m_shift = 0;
    paginateColumn(0, 0);
    root.h += m_shift;
    setPages(root);
    m_pageCount = 1;
    for (const LBox& b : m_boxes)
        m_pageCount = std::max(m_pageCount, b.lastPage + 1);
    return {};
}

// ---- sizing ----------------------------------------------------------------

double LayoutEngine::intrinsic(std::uint32_t i, bool max) {
    const LBox& b = m_boxes[i];
    if (b.node != nullptr && b.style->width.unit() == Length::Unit::Points) {
        return std::max(0.0, b.style->width.value());
    }
    return contentSize(i, max);
}

// Border-box width the content asks for, whatever width the box is given.
double LayoutEngine::contentSize(std::uint32_t i, bool max) {
    LBox& b = m_boxes[i];
    double& cached = max ? b.maxContent : b.minContent;
    if (cached >= 0)
        return cached;

    const StyleValues& s = *b.style;
    double value = 0;
    if (isBox(b)) {
        double acc = 0;
        const bool row = b.node != nullptr && s.direction == Direction::Row;
        for (std::uint32_t k = 0; k < b.childCount; ++k) {
            const std::uint32_t c = b.firstChild + k;
            const StyleValues& cs = *m_boxes[c].style;
            const auto fixed = [](const Length& l) {
                return l.unit() == Length::Unit::Points ? l.value() : 0.0;
            };
            const double contribution =
                intrinsic(c, max) + fixed(cs.marginLeft) + fixed(cs.marginRight);
            acc = row ? acc + contribution : std::max(acc, contribution);
        }
        if (row && b.childCount > 1)
            acc += s.gap * (b.childCount - 1);
        value = acc + (b.node != nullptr ? horizontalInset(s) : 0);
    } else if (b.node->kind() == Node::Kind::Text) {
        const double scale = b.text.fontSize / m_font.unitsPerEm;
        const double minContent =
            b.text.wrap == TextWrap::Figures ? b.shaped->figureMinContent : b.shaped->minContent;
        value = (max ? b.shaped->maxContent : minContent) * scale + horizontalInset(s);
    } else {
        const double ratio = static_cast<double>(b.pixelWidth) / b.pixelHeight;
        value = s.height.unit() == Length::Unit::Points
                    ? std::max(0.0, s.height.value() - verticalInset(s)) * ratio
                    : static_cast<double>(b.pixelWidth);
        value += horizontalInset(s);
    }
    cached = std::max(0.0, value);
    return cached;
}

void LayoutEngine::layoutText(LBox& b, double innerW) {
    if (b.spansWidth == innerW)
        return;
    b.spans.clear();
    const double upem = m_font.unitsPerEm;
    b.drawSize = b.text.fontSize;
    // A figure text never breaks inside a number: what does not fit even on a line of its own is
    // set smaller instead.
    const double widest = b.shaped->figureMinContent;
    if (b.text.wrap == TextWrap::Figures && widest * b.drawSize / upem > innerW + kEps)
        b.drawSize = innerW * upem / widest;
    breakLines(*b.shaped, innerW * upem / std::max(b.drawSize, kEps), b.text.wrap, b.spans);
    b.spansWidth = innerW;
}

double LayoutEngine::layoutBox(std::uint32_t i, double width, std::optional<double> height) {
    LBox& b = m_boxes[i];
    const StyleValues& s = *b.style;
    width = std::max(0.0, width);
    b.w = width;
    const double innerW = std::max(0.0, width - horizontalInset(s));
    std::optional<double> innerH;
    if (height)
        innerH = std::max(0.0, *height - verticalInset(s));

    double contentH = 0;
    switch (b.node->kind()) {
    case Node::Kind::Text:
        layoutText(b, innerW);
        contentH = static_cast<double>(b.spans.size()) * b.lineHeight;
        break;
    case Node::Kind::Image:
        contentH = innerH ? *innerH : innerW * b.pixelHeight / b.pixelWidth;
        break;
    case Node::Kind::Box:
        contentH = s.direction == Direction::Row ? layoutRow(i, innerW, innerH)
                                                 : layoutColumn(i, innerW, innerH);
        break;
    }
    b.h = height ? std::max(0.0, *height) : contentH + verticalInset(s);
    return b.h;
}

double LayoutEngine::layoutColumn(std::uint32_t i, double innerW, std::optional<double> innerH) {
    const LBox& b = m_boxes[i];
    const StyleValues& s = *b.style;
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
        switch (s.justify) {
        case Justify::FlexStart:
            break;
        case Justify::FlexEnd:
            lead = free;
            break;
        case Justify::Center:
            lead = free / 2;
            break;
        case Justify::SpaceBetween:
            if (n > 1 && free > 0)
                between = free / (n - 1);
            break;
        case Justify::SpaceAround:
            if (free > 0) {
                between = free / n;
                lead = between / 2;
            }
            break;
        case Justify::SpaceEvenly:
            if (free > 0)
                lead = between = free / (n + 1);
            break;
        }
    }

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
    return used;
}

double LayoutEngine::layoutRow(std::uint32_t i, double innerW, std::optional<double> innerH) {
    const LBox& b = m_boxes[i];
    const StyleValues& s = *b.style;
    const double insetX = s.borderLeft.width + s.paddingLeft;
    const double insetY = s.borderTop.width + s.paddingTop;
    const std::uint32_t n = b.childCount;
    if (n == 0)
        return 0;

    struct Item {
        double basis, minMain, size, ml, mr;
        bool frozen;
    };
    std::vector<Item> items(n);
    const double gaps = s.gap * (n - 1);
    double hypotheticalSum = gaps;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t ci = b.firstChild + k;
        const StyleValues& cs = *m_boxes[ci].style;
        Item& it = items[k];
        it.ml = marginOf(cs.marginLeft, innerW);
        it.mr = marginOf(cs.marginRight, innerW);
        const auto explicitW = cs.width.resolve(innerW);
        const auto basis = cs.flexBasis.resolve(innerW);
        it.basis = std::max(0.0, basis ? *basis : explicitW ? *explicitW : intrinsic(ci, true));
        // Like CSS's automatic minimum: an item does not shrink below its longest word (or its
        // given width when that is smaller).
        it.minMain =
            explicitW ? std::min(*explicitW, contentSize(ci, false)) : contentSize(ci, false);
        hypotheticalSum += std::max(it.basis, it.minMain) + it.ml + it.mr;
    }

    // Share out the free space by flex-grow, or the overflow by flex-shrink weighted by basis,
    // freezing items that hit their minimum and sharing again among the rest.
    const bool growing = hypotheticalSum < innerW;
    for (std::uint32_t k = 0; k < n; ++k) {
        const StyleValues& cs = *m_boxes[b.firstChild + k].style;
        Item& it = items[k];
        const double hypothetical = std::max(it.basis, it.minMain);
        it.frozen = growing ? (cs.flexGrow <= 0 || it.basis > hypothetical)
                            : (cs.flexShrink <= 0 || it.basis < hypothetical);
        it.size = hypothetical;
    }
    for (std::uint32_t round = 0; round <= n; ++round) {
        double free = innerW - gaps;
        double factors = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            const StyleValues& cs = *m_boxes[b.firstChild + k].style;
            const Item& it = items[k];
            free -= it.ml + it.mr + (it.frozen ? it.size : it.basis);
            if (!it.frozen)
                factors += growing ? cs.flexGrow : cs.flexShrink * it.basis;
        }
        double violation = 0;
        bool anyUnfrozen = false;
        for (std::uint32_t k = 0; k < n; ++k) {
            const StyleValues& cs = *m_boxes[b.firstChild + k].style;
            Item& it = items[k];
            if (it.frozen)
                continue;
            anyUnfrozen = true;
            double target = it.basis;
            if (factors > 0 && (growing ? free > 0 : free < 0)) {
                const double factor = growing ? cs.flexGrow : cs.flexShrink * it.basis;
                target += free * factor / factors;
            }
            it.size = std::max(target, it.minMain);
            violation += it.size - target;
        }
        if (!anyUnfrozen)
            break;
        const bool last = violation <= kEps;
        for (std::uint32_t k = 0; k < n; ++k) {
            Item& it = items[k];
            if (!it.frozen && (last || it.size <= it.minMain + kEps))
                it.frozen = true;
        }
        if (last)
            break;
    }

    double remaining = innerW - gaps;
    int autoMargins = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const StyleValues& cs = *m_boxes[b.firstChild + k].style;
        remaining -= items[k].size + items[k].ml + items[k].mr;
        autoMargins += (cs.marginLeft.isAuto() ? 1 : 0) + (cs.marginRight.isAuto() ? 1 : 0);
    }
    if (autoMargins > 0 && remaining > 0) {
        const double share = remaining / autoMargins;
        for (std::uint32_t k = 0; k < n; ++k) {
            const StyleValues& cs = *m_boxes[b.firstChild + k].style;
            if (cs.marginLeft.isAuto())
                items[k].ml += share;
            if (cs.marginRight.isAuto())
                items[k].mr += share;
        }
        remaining = 0;
    }
    double lead = 0;
    double between = 0;
    switch (s.justify) {
    case Justify::FlexStart:
        break;
    case Justify::FlexEnd:
        lead = remaining;
        break;
    case Justify::Center:
        lead = remaining / 2;
        break;
    case Justify::SpaceBetween:
        if (n > 1 && remaining > 0)
            between = remaining / (n - 1);
        break;
    case Justify::SpaceAround:
        if (remaining > 0) {
            between = remaining / n;
            lead = between / 2;
        }
        break;
    case Justify::SpaceEvenly:
        if (remaining > 0)
            lead = between = remaining / (n + 1);
        break;
    }

    double x = lead;
    double cross = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t ci = b.firstChild + k;
        LBox& c = m_boxes[ci];
        const StyleValues& cs = *c.style;
        x += items[k].ml;
        layoutBox(ci, items[k].size, cs.height.resolve(innerH));
        c.x = insetX + x;
        x += items[k].size + items[k].mr + between + s.gap;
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
        if (align == Align::Stretch && cs.height.isAuto() && !autoT && !autoB) {
            const double target = std::max(0.0, cross - mt - mb);
            if (std::abs(target - c.h) > kEps)
                stretchTo(ci, target);
        }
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
        c.h = height;
    }
}

void LayoutEngine::toAbsolute(std::uint32_t i, double originX, double originY) {
    LBox& b = m_boxes[i];
    b.x += originX;
    b.y += originY;
    if (b.shaped != nullptr) {
        b.lines.clear();
        b.lines.reserve(b.spans.size());
        double y = contentTop(b);
        for (const LineSpan& span : b.spans) {
            b.lines.push_back(PlacedLine{span, y, 0});
            y += b.lineHeight;
        }
    }
    for (std::uint32_t k = 0; k < b.childCount; ++k)
        toAbsolute(b.firstChild + k, b.x, b.y);
}

// ---- pages -----------------------------------------------------------------

int LayoutEngine::pageOfTop(double y) const {
    return std::max(0, static_cast<int>(std::floor((y + kEps) / m_pageContentHeight)));
}

int LayoutEngine::pageOfBottom(double y) const {
    return std::max(0, static_cast<int>(std::floor((y - kEps) / m_pageContentHeight)));
}

void LayoutEngine::setPages(LBox& b) const {
    b.firstPage = pageOfTop(b.y);
    b.lastPage = std::max(b.firstPage, pageOfBottom(b.y + b.h));
}

void LayoutEngine::place(std::uint32_t i, double shift) {
    LBox& b = m_boxes[i];
    b.y += shift;
    setPages(b);
    for (PlacedLine& line : b.lines) {
        line.y += shift;
        line.page = pageOfTop(line.y);
    }
    for (std::uint32_t k = 0; k < b.childCount; ++k)
        place(b.firstChild + k, shift);
}

// How much of box `i`, from its top, must stay on one page: up to the end of its first line (a
// text that splits), of its first children as far as they are kept with the next (a column box
// that splits), or all of it.
double LayoutEngine::leadHeight(std::uint32_t i) const {
    const LBox& b = m_boxes[i];
    if (b.shaped != nullptr && b.lines.size() > 1)
        return contentTop(b) - b.y + b.lineHeight;
    if (isBox(b) && b.style->direction == Direction::Column && b.childCount > 0 &&
        !b.style->keepTogether)
        return m_boxes[b.firstChild].y - b.y + chainHeight(i, 0);
    return b.h;
}

// From the top of child `k` of box `i` to the end of the lead of the last child that the chain of
// keepWithNext starting at `k` holds on the same page.
double LayoutEngine::chainHeight(std::uint32_t i, std::uint32_t k) const {
    const LBox& b = m_boxes[i];
    const double top = m_boxes[b.firstChild + k].y;
    std::uint32_t last = k;
    while (m_boxes[b.firstChild + last].style->keepWithNext && last + 1 < b.childCount)
        ++last;
    return m_boxes[b.firstChild + last].y - top + leadHeight(b.firstChild + last);
}

// Paginates the children of column box `i` (the root included) in order. `before` is where the
// box's content starts, for the first child's margin; a child kept with its next sibling moves to
// the next page first when the two would be parted.
void LayoutEngine::paginateColumn(std::uint32_t i, double before) {
    const LBox& b = m_boxes[i];
    const double pageH = m_pageContentHeight;
    for (std::uint32_t k = 0; k < b.childCount; ++k) {
        const std::uint32_t ci = b.firstChild + k;
        const LBox& c = m_boxes[ci];
        if (c.style->keepWithNext && k + 1 < b.childCount) {
            const double top = c.y + m_shift;
            const int page = pageOfTop(top);
            const double chain = chainHeight(i, k);
            if (top > page * pageH + kEps && top + chain > (page + 1) * pageH + kEps &&
                chain <= pageH + kEps)
                m_shift += (page + 1) * pageH - top;
        }
        paginate(ci, before);
        before = c.y + c.h;
    }
}

// Walks the boxes in document order with m_shift, the room inserted so far by page breaks, and
// decides for each box that crosses the bottom of a page: a column box splits between its
// children and a text between its lines; anything else (a row, a picture, a one-line text, a box
// marked keepTogether) moves to the next page as a whole. Only a row taller than a whole page
// splits, each of its cells on its own. A box that splits still moves to the next page when not
// even its first line (or first child) fits. `before` is where the content before the box ends:
// space between it and the box that reaches over a page break is dropped, so a box that opens a
// continuation page starts at the top of its content area.
void LayoutEngine::paginate(std::uint32_t i, double before) {
    LBox& b = m_boxes[i];
    const double pageH = m_pageContentHeight;
    double top = b.y + m_shift;
    int page = pageOfTop(top);
    if (page > 0 && top > page * pageH + kEps && before <= page * pageH + kEps) {
        m_shift -= top - page * pageH;
        top = page * pageH;
    }
    double pageEnd = (page + 1) * pageH;
    if (top + b.h <= pageEnd + kEps) {
        place(i, m_shift);
        return;
    }

    bool atPageTop = top <= page * pageH + kEps;
    const bool box = isBox(b);
    const bool columnBox = box && b.style->direction == Direction::Column && b.childCount > 0;
    const bool rowBox = box && b.style->direction == Direction::Row && b.childCount > 0;
    const bool splitText = b.shaped != nullptr && b.lines.size() > 1;
    const bool fitsOnAPage = b.h <= pageH + kEps;

    if ((fitsOnAPage && (b.style->keepTogether || !(columnBox || splitText))) ||
        (!fitsOnAPage && !(columnBox || splitText || rowBox))) {
        if (!atPageTop)
            m_shift += pageEnd - top;
        place(i, m_shift);
        return;
    }
    if ((columnBox || splitText) && !atPageTop) {
        const double lead = leadHeight(i);
        if (top + lead > pageEnd + kEps && lead <= pageH + kEps) {
            m_shift += pageEnd - top;
            top = pageEnd;
            ++page;
            pageEnd += pageH;
            atPageTop = true;
            if (top + b.h <= pageEnd + kEps) {
                place(i, m_shift);
                return;
            }
        }
    }
    if (rowBox && !atPageTop)
        m_shift += pageEnd - top;

    const double start = m_shift;
    b.y += m_shift;
    if (splitText) {
        for (PlacedLine& line : b.lines) {
            double y = line.y + m_shift;
            int linePage = pageOfTop(y);
            if (y + b.lineHeight > (linePage + 1) * pageH + kEps && y > linePage * pageH + kEps) {
                m_shift += (linePage + 1) * pageH - y;
                y = (linePage + 1) * pageH;
                ++linePage;
            }
            line.y = y;
            line.page = linePage;
        }
    } else if (columnBox) {
        paginateColumn(i, contentTop(b));
    } else {
        double end = m_shift;
        for (std::uint32_t k = 0; k < b.childCount; ++k) {
            m_shift = start;
            paginate(b.firstChild + k, contentTop(b));
            end = std::max(end, m_shift);
        }
        m_shift = end;
    }
    b.h += m_shift - start;
    setPages(b);
}

double LayoutEngine::toPage(double flowY, int page) const {
    return flowY - page * m_pageContentHeight + m_document.page.values().paddingTop;
}

LayoutEngine::PageRect LayoutEngine::pageRect(std::uint32_t i, int page) const {
    const LBox& b = m_boxes[i];
    PageRect r{};
    r.first = page == b.firstPage;
    r.last = page == b.lastPage;
    const double top = r.first ? b.y : page * m_pageContentHeight;
    const double bottom = r.last ? b.y + b.h : (page + 1) * m_pageContentHeight;
    r.x = b.x;
    r.w = b.w;
    r.y = toPage(top, page);
    r.h = std::max(0.0, bottom - top);
    return r;
}

double LayoutEngine::contentLeft(const LBox& b) const {
    return b.node ? b.x + b.style->borderLeft.width + b.style->paddingLeft : b.x;
}

double LayoutEngine::contentTop(const LBox& b) const {
    return b.node ? b.y + b.style->borderTop.width + b.style->paddingTop : b.y;
}

double LayoutEngine::contentWidth(const LBox& b) const {
    return b.node ? std::max(0.0, b.w - horizontalInset(*b.style)) : b.w;
}

double LayoutEngine::contentHeight(const LBox& b) const {
    return b.node ? std::max(0.0, b.h - verticalInset(*b.style)) : b.h;
}

double LayoutEngine::lineLeft(const LBox& b, const LineSpan& span) const {
    const double scale = b.drawSize / m_font.unitsPerEm;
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
