#pragma once

// The boxes of the layout: one flat record per node (the page root first), with the text style it
// inherits, its lines and its geometry, and the measures every step of the layout takes from a
// box's style.

#include "quillora/pdf/document.h"
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::pdf::detail {

// Tolerance for comparing positions in points: far below anything visible, far above the
// rounding of sums of a few hundred values.
inline constexpr double kEps = 1e-6;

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

    // Pictures: pixel size, or a drawing's own size.
    double pixelWidth = 0;
    double pixelHeight = 0;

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

inline double horizontalInset(const StyleValues& s) {
    return s.paddingLeft + s.paddingRight + s.borderLeft.width + s.borderRight.width;
}

inline double verticalInset(const StyleValues& s) {
    return s.paddingTop + s.paddingBottom + s.borderTop.width + s.borderBottom.width;
}

// A box that holds children: a box node or the page root.
inline bool isBox(const LBox& b) {
    return b.node == nullptr || b.node->kind() == Node::Kind::Box;
}

// The content box's edges and sizes; the page root has no border or padding of its own (the
// page's padding is the page margin).
inline double contentLeft(const LBox& b) {
    return b.node ? b.x + b.style->borderLeft.width + b.style->paddingLeft : b.x;
}

inline double contentTop(const LBox& b) {
    return b.node ? b.y + b.style->borderTop.width + b.style->paddingTop : b.y;
}

inline double contentWidth(const LBox& b) {
    return b.node ? std::max(0.0, b.w - horizontalInset(*b.style)) : b.w;
}

inline double contentHeight(const LBox& b) {
    return b.node ? std::max(0.0, b.h - verticalInset(*b.style)) : b.h;
}

} // namespace quillora::pdf::detail
