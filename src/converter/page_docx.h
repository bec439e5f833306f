// The page's side of a conversion: where its DOCX and the output folder may lie, the name the PDF
// takes from the DOCX, and the DOCX's bytes read within the size limit.
#pragma once

#include "quillora/common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::converter {

// Refuses, in this order, a DOCX path or output folder that is not absolute, lies outside the
// private temporary folder (compared on canonical paths, so neither ".." nor a link leads out)
// or does not exist; the message names the path.
Status checkPagePaths(const std::string& docxPath, const std::string& outputDir);

// The last component of `path` without its final extension: "a.b.docx" gives
// "a.b", ".docx" stays ".docx", "name." gives "name". A trailing separator and
// "." components do not count; nullopt when the path ends in a root or "..",
// or when the stem is not UTF-8.
std::optional<std::string> fileStem(std::string_view path);

// The DOCX's bytes; a file over the largest file the host reads (50 MiB) is refused before it is
// read whole, even one that grows meanwhile. A link that has taken the checked file's place is
// not followed, and a FIFO does not block.
Result<std::vector<std::uint8_t>> readDocx(const std::string& docxPath);

} // namespace quillora::converter
