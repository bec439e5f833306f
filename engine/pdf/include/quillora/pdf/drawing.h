#pragma once

#include "quillora/pdf/style.h"

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace quillora::pdf {

// A picture given by what it shows instead of as PNG bytes: outlines filled or stroked in one
// colour, grids of one-colour cells and pixel areas, painted in order in the picture's own units
// (its width and height). The renderer writes outlines as PDF vectors, which stay sharp at every
// zoom and need neither a PNG decoder nor the PDF's image compression. Placed by Node::drawing
// like a PNG picture whose pixel size is the drawing's width and height; parts are clipped to the
// drawing, and a grid or pixel area whose sizes disagree with its data is left out. A drawing is
// immutable once shared.

// Outlines in picture units. Angles of arcs are in radians, clockwise from the x axis (y points
// down), drawn from a1 to a2 in the direction of increasing angle and joined to the outline so
// far by a line, as cairo_arc draws them.
struct Path {
    enum class Op : std::uint8_t { Move, Line, Curve, Arc, Close, Rect };
    struct Step {
        Op op;
        // Move and Line: x, y; Curve: x1, y1, x2, y2, x, y; Arc: cx, cy, r, a1, a2;
        // Rect: x, y, width, height (a closed outline of its own).
        double v[6];
    };
    std::vector<Step> steps;

    Path& moveTo(double x, double y) { return add({Op::Move, {x, y, 0, 0, 0, 0}}); }
    Path& lineTo(double x, double y) { return add({Op::Line, {x, y, 0, 0, 0, 0}}); }
    Path& curveTo(double x1, double y1, double x2, double y2, double x, double y) {
        return add({Op::Curve, {x1, y1, x2, y2, x, y}});
    }
    Path& arc(double cx, double cy, double r, double a1, double a2) {
        return add({Op::Arc, {cx, cy, r, a1, a2, 0}});
    }
    Path& close() { return add({Op::Close, {0, 0, 0, 0, 0, 0}}); }
    Path& rect(double x, double y, double width, double height) {
        return add({Op::Rect, {x, y, width, height, 0, 0}});
    }

private:
    Path& add(const Step& step) {
        steps.push_back(step);
        return *this;
    }
};

// An outline in one opaque colour: filled (non-zero winding) when lineWidth is 0, else stroked
// that wide with butt ends and mitred corners.
struct Shape {
    Color color;
    Path path;
    double lineWidth = 0;
};

// Pixels stretched over (x, y, width, height) of the picture, each shown as a sharp square:
// premultiplied 0xAARRGGBB (native byte order), pixelWidth by pixelHeight, row after row.
struct Raster {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::shared_ptr<const std::vector<std::uint32_t>> pixels;
};

// A grid of cells stretched over (x, y, width, height) of the picture, each a sharp rectangle:
// the cells marked in `cells` (one byte a cell, row after row, non-zero for marked) painted in
// one opaque colour, the others left as they are. Written as a one-bit image mask, a few bytes
// where as many rectangles would cost a path each.
struct CellMask {
    Color color;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    int columns = 0;
    int rows = 0;
    std::vector<std::uint8_t> cells;
};

struct Drawing {
    double width = 0;
    double height = 0;
    std::vector<std::variant<Shape, Raster, CellMask>> parts;
};

} // namespace quillora::pdf
