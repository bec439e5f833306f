#pragma once

// The layout pass on its own, for checking geometry without reading PDFs. renderPdf runs the
// same pass.

#include "quillora/common/result.h"
#include "quillora/pdf/document.h"
#include "quillora/pdf/font.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillora::pdf {

// A rectangle on a page: points from the page's top-left corner, y downwards.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The part of a box that lies on one page. A box that continues on the next page has one
// fragment per page.
struct Fragment {
    int page = 0; // from 0
    Rect rect;    // border box
};

struct TextLine {
    int page = 0;
    Rect rect; // the line box; width is the inked width, without trailing spaces
    std::string text;
};

struct BoxLayout {
    const Node* node = nullptr;      // valid while the laid out Document lives
    std::string id;                  // the node's id
    std::vector<Fragment> fragments; // in page order; never empty
    std::vector<TextLine> lines;     // text nodes only

    int page() const { return fragments.front().page; }
    const Rect& rect() const { return fragments.front().rect; }
};

struct LayoutResult {
    PageSize pageSize;
    int pageCount = 0;
    std::vector<BoxLayout> boxes; // every node of the document, in document order

    // The first box whose node has this id, or nullptr.
    const BoxLayout* find(std::string_view id) const;
};

// Lays the document out on pages. Fails only on a broken picture.
Result<LayoutResult> layout(const Document& document, const Font& font);

} // namespace quillora::pdf
