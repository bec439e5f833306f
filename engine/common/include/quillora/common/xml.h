#pragma once

#include <string>
#include <string_view>

namespace quillora {

// Appends `text` to `out` with the five characters XML reserves written as entities
// (& < > " '), so that it can stand in element text and in either kind of quoted attribute.
// Everything else, bytes of multi-byte UTF-8 included, is copied unchanged.
void appendEscapedXml(std::string& out, std::string_view text);

} // namespace quillora
