// A token-level view of one XML part: markup and text as byte ranges of the original, the
// elements they form, and the text of the part's text elements decoded into one string whose
// every byte knows where it came from. Filling edits the original bytes at these ranges, so
// everything it does not touch is written back as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::docx::detail {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Element {
    std::string_view name; // qualified, as written ("w:t")
    std::size_t parent = kNone;
    std::size_t begin = 0;     // first byte of the start tag
    std::size_t startEnd = 0;  // one past the start tag's ">"
    std::size_t endBegin = 0;  // first byte of the end tag (== startEnd for an empty element)
    std::size_t end = 0;       // one past the end tag
    std::size_t textBegin = 0; // the element's share of Scan::text
    std::size_t textEnd = 0;
};

// One byte of Scan::text: the text element it stands in and the original bytes of the character
// (or entity reference) it belongs to.
struct TextByte {
    std::size_t element = 0;
    std::size_t rawBegin = 0;
    std::size_t rawEnd = 0;
};

struct Scan {
    std::vector<Element> elements; // in document order
    std::string text;              // decoded text of the text elements, in order
    std::vector<TextByte> origin;  // one per byte of `text`
};

// Scans a part that pugixml has accepted as well-formed. `allText` makes every element a text
// element (the property parts); otherwise only w:t and a:t are. Fails (false) on markup it cannot
// follow, such as an unknown entity reference.
bool scanXml(std::string_view xml, bool allText, Scan& out);

// The element's ancestors from the outermost down to the element itself.
std::vector<std::size_t> ancestry(const Scan& scan, std::size_t element);

// The nearest element named `name` that encloses `element` (the element itself included).
std::size_t enclosing(const Scan& scan, std::size_t element, std::string_view name);

} // namespace quillora::docx::detail
