#pragma once

// Cutting the laid-out flow into pages.

#include "layout_box.h"

#include <vector>

namespace quillora::pdf::detail {

// Cuts `boxes`, laid out on an endless page at absolute flow positions (boxes[0] the page root, a
// column), into pages whose content area is `pageContentHeight` high, and answers the number of
// pages. Walking the boxes in document order, a box that crosses the bottom of a page is decided
// on: a column box splits between its children and a text between its lines; anything else (a
// row, a picture, a one-line text, a box marked keepTogether) moves to the next page as a whole.
// Only a row taller than a whole page splits, each of its cells on its own. A box that splits
// still moves to the next page when not even its first line (or its first children as far as
// they are kept with the next) fits, and a child kept with its next sibling moves first when the
// two would be parted. Space between a box that reaches over a page break and the content before
// it is dropped, so a box that opens a continuation page starts at the top of its content area.
// Every box's y and lines move down by the room the breaks before them insert, a box that splits
// grows by the room inserted inside it, and every box gets its first and last page and every line
// its page.
int paginate(std::vector<LBox>& boxes, double pageContentHeight);

} // namespace quillora::pdf::detail
