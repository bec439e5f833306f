#include "pagination.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillora::pdf::detail {
namespace {

class Paginator {
public:
    Paginator(std::vector<LBox>& boxes, double pageContentHeight)
        : m_boxes(boxes), m_pageContentHeight(pageContentHeight) {}

    int run() {
        // The root is a column that always splits: paginate its children one by one.
        LBox& root = m_boxes[0];
        m_shift = 0;
        paginateColumn(0, 0);
        root.h += m_shift;
        setPages(root);
        int pages = 1;
        for (const LBox& b : m_boxes)
            pages = std::max(pages, b.lastPage + 1);
        return pages;
    }

private:
    void paginate(std::uint32_t i, double before);
    void paginateColumn(std::uint32_t i, double before);
    double leadHeight(std::uint32_t i) const;
    double chainHeight(std::uint32_t i, std::uint32_t k) const;
    void place(std::uint32_t i, double shift);
    void setPages(LBox& b) const;
    int pageOfTop(double y) const;
    int pageOfBottom(double y) const;

    std::vector<LBox>& m_boxes;
    const double m_pageContentHeight;
    double m_shift = 0; // the room inserted so far by page breaks, in document order
};

int Paginator::pageOfTop(double y) const {
    return std::max(0, static_cast<int>(std::floor((y + kEps) / m_pageContentHeight)));
}

int Paginator::pageOfBottom(double y) const {
    return std::max(0, static_cast<int>(std::floor((y - kEps) / m_pageContentHeight)));
}

void Paginator::setPages(LBox& b) const {
    b.firstPage = pageOfTop(b.y);
    b.lastPage = std::max(b.firstPage, pageOfBottom(b.y + b.h));
}

void Paginator::place(std::uint32_t i, double shift) {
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
double Paginator::leadHeight(std::uint32_t i) const {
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
double Paginator::chainHeight(std::uint32_t i, std::uint32_t k) const {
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
void Paginator::paginateColumn(std::uint32_t i, double before) {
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

// Decides box `i` as pagination.h says, then what it holds. `before` is where the content before
// the box ends.
void Paginator::paginate(std::uint32_t i, double before) {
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

} // namespace

int paginate(std::vector<LBox>& boxes, double pageContentHeight) {
    return Paginator(boxes, pageContentHeight).run();
}

} // namespace quillora::pdf::detail
