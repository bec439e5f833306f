// The relationship parts (*.rels) of a package, and the one rule for what they may leave
// pointing outside it, shared by the filling of templates and the cleaning for conversion.
#pragma once

#include "package.h"

#include "quillora/common/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::docx::detail {

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false; // a TargetMode other than exactly "Internal"
    std::size_t begin = 0; // the element's bytes in the part
    std::size_t end = 0;
};

// The Relationship elements of a relationships part (by local name, at any depth), in order,
// their attributes decoded. False for a part that is not well-formed UTF-8 XML or declares a
// document type.
bool readRelationships(std::string_view xml, std::vector<Relationship>& out);

// Removes every external relationship from every relationships part of the package (an entry
// named "*.rels" in any case). LibreOffice takes a TargetMode of any value but exactly "Internal"
// for external, and fetches or reads such a target when a picture links it, whatever the
// relationship's type. Kept are only hyperlinks (a Type ending in "/hyperlink") to an "http:",
// "https:" or "mailto:" address (in any case) that nothing in the part the relationships belong
// to names but the id of a hyperlink element (w:hyperlink, a:hlinkClick, a:hlinkHover,
// a:hlinkMouseOver): a link is never fetched, but a picture that names it by its id is. When that
// part cannot be read as XML, none is kept. A part with nothing to remove keeps its bytes; from the
// others only the removed elements' bytes go. Answers whether any was removed; fails, naming the
// part in `where`, for a relationships part that readRelationships refuses.
Result<bool> removeExternalRelationships(std::vector<Entry>& entries);

} // namespace quillora::docx::detail
