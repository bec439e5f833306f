// The tags of one templated part: found in the part's text, paired into sections, placed on the
// part's bytes, and planned as edits and a tree of what the filling writes.
#pragma once

#include "template_error.h"
#include "xml_scan.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::docx::detail {

enum class TagKind { Plain, Open, Close, Image };

struct Tag {
    std::size_t begin = 0; // the "{" in Scan::text
    std::size_t end = 0;   // one past the "}"
    TagKind kind = TagKind::Plain;
    std::string key;
};

struct Loop {
    std::size_t open = 0; // tag indices
    std::size_t close = 0;
    std::size_t bodyBegin = 0; // raw bytes repeated or removed
    std::size_t bodyEnd = 0;
};

// A change to the part's original bytes: [begin, end) is replaced by `text` (Remove and Insert)
// or by the tag's value (Value and Image).
struct Edit {
    enum class Kind { Remove, Insert, Value, Image };
    Kind kind = Kind::Remove;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
    std::size_t tag = 0;
    bool drop = false; // a whole paragraph that held a section tag
};

// The filled part as a tree: raw spans of the original, edits, and sections holding their own.
struct Node {
    enum class Kind { Raw, Edit, Section };
    Kind kind = Kind::Raw;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t index = 0; // the edit or the loop
    std::vector<Node> children;
};

// Where a value is written: inside a w:t, which run properties a continued run takes.
struct ValueSite {
    bool inWordText = false;
    std::string_view runProperties;
};

struct Part {
    std::size_t entry = 0;
    std::string name;
    std::string_view xml;
    Scan scan;
    std::vector<Tag> tags;
    std::vector<Loop> loops;
    std::vector<Edit> edits;
    std::vector<ValueSite> sites; // per tag
    Node root;
};

// Finds the part's tags and plans its filling (part.tags, loops, edits, sites and root). Every
// fault of the tags is appended to `errors`, naming the part, and a part with faults is left
// unplanned. False only
// when sections nest deeper than `maxLoopDepth`, which ends the filling at once.
bool planPart(Part& part, std::size_t maxLoopDepth, std::vector<TagError>& errors);

} // namespace quillora::docx::detail
