#pragma once

// How a row shares its width among its cells (the column widths of an item row), and how a text
// breaks into lines for the width it is given.

#include "layout_box.h"
#include "quillora/pdf/style.h"

#include <vector>

namespace quillora::pdf::detail {

// One item of a row, along the row. The caller fills the inputs; distributeRow fills `size` and
// `offset` and adds the row's shares of free space to auto margins.
struct RowItem {
    double basis = 0;   // flex-basis, else the given width, else the max-content width
    double minMain = 0; // the automatic minimum: never narrower than the longest word
    double grow = 0;
    double shrink = 0;
    double marginLeft = 0;  // in points, auto as 0
    double marginRight = 0; // in points, auto as 0
    bool autoLeft = false;
    bool autoRight = false;

    double size = 0;   // the border-box width
    double offset = 0; // of the border box from the start of the row's content box
};

// Flexbox along one line without wrapping, as browsers do it: the free space of `innerWidth`
// (gaps and margins subtracted) is shared by flex-grow, or the overflow taken by flex-shrink
// weighted by basis, freezing items that reach their minimum and sharing again among the rest;
// what is left goes to auto margins, else is placed by `justify`. An item never ends narrower
// than its minimum, so the row may overflow.
void distributeRow(std::vector<RowItem>& items, double innerWidth, double gap, Justify justify);

// Where `justify` puts `n` items along the main axis when `free` points are left over (rows and
// columns alike): the space before the first item and between neighbours. Nothing is placed
// before or between items when nothing is left over.
struct MainAxisSpacing {
    double lead = 0;
    double between = 0;
};
MainAxisSpacing justifySpacing(Justify justify, std::size_t n, double free);

// Breaks text box `b` into lines for a content width of `innerWidth` (kept when the width is the
// one the lines were broken for), setting its spans and the size they are drawn in: a figure
// text never breaks inside a number, so what does not fit even on a line of its own is set
// smaller instead.
void breakTextLines(LBox& b, double innerWidth, double unitsPerEm);

} // namespace quillora::pdf::detail
