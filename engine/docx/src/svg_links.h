// SVG pictures made to name nothing outside themselves. LibreOffice draws into the PDF the files
// an SVG picture links, and it takes bytes for an SVG by their content alone: in a part of any
// name, gzip-compressed, or inside a data: URL of another SVG.
#pragma once

#include "quillora/common/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::docx::detail {

// What inflating gzip data may produce: at most `perStream` bytes from one stream, and
// `remaining` bytes altogether (spent as it is used).
struct InflateBudget {
    std::size_t perStream = 0;
    std::size_t remaining = 0;
};

// Whether the text holds what reads as the start tag of an svg element ("<svg" or "<p:svg", in
// any case): LibreOffice takes such bytes for an SVG picture.
bool holdsSvgTag(std::string_view text);

// What bytes read as a picture must become to name nothing outside themselves: nothing when they
// may stay as they are, else the SVG they hold cleaned (UTF-8 XML, uncompressed). They are taken
// for an SVG when `declaredSvg` (the package calls them one) or when they, inflated first when they
// are gzip data, hold an svg tag. Cleaning removes processing instructions (such as
// <?xml-stylesheet?>) and the document type declaration (external entities); every href attribute
// (in any namespace, on any element) but a same-document "#..." reference or a data: URL; from
// style sheets (<style> and style="") every declaration, rule head or @import that names anything
// but "#..." or a data: URL in url() or src(), and every other attribute that does. A data: URL
// holding an SVG is cleaned the same way (and written again as base64) or, when it cannot be,
// removed, down to 8 nested SVGs. Fails with the reason (a phrase such as "is an SVG picture that
// is not well-formed XML") for an SVG that cannot be read as XML or nests deeper, for gzip data
// that inflates beyond `budget`, and for damaged gzip data that is declared or begins an SVG.
Result<std::optional<std::string>> selfContainedPicture(std::string_view bytes, bool declaredSvg,
                                                        InflateBudget& budget);

} // namespace quillora::docx::detail
