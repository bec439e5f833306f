// The template's package around its parts: which parts are templated, whether a part can be
// read, and the relationships and content type that new pictures need.
#pragma once

#include "filler.h"
#include "package.h"

#include "quillora/common/result.h"
#include "template_error.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::docx::detail {

// The words of every Template error about a part that cannot be read.
inline constexpr std::string_view kInvalidXml = "An XML file has invalid xml";

// The parts to fill, from [Content_Types].xml, as (entry, whether it is a property part); a
// template error when it is missing or unreadable or declares no main document that the package
// holds.
Result<std::vector<std::pair<std::size_t, bool>>> templatedParts(const std::vector<Entry>& entries);

// Whether a templated part is well-formed UTF-8 XML without a document type declaration; raises
// `highestDrawingId` to the highest drawing id (wp:docPr) the part holds. Fails with kInvalidXml
// and the reason as the cause (pugixml's description and byte offset).
Status wellFormed(const std::string& xml, long& highestDrawingId);

// Adds the filler's new relationships and media to the package, and the "png" default content
// type when it has pictures; a template error when [Content_Types].xml cannot be read.
Status finishPackage(std::vector<Entry>& entries, Filler& filler);

} // namespace quillora::docx::detail
