#pragma once

#include <string>
#include <string_view>

namespace quillora {

// Appends `text` to `out` with the five characters XML reserves written as entities
// (& < > " '), so that it can stand in element text and in either kind of quoted attribute.
// Everything else, bytes of multi-byte UTF-8 included, is copied unchanged.
void appendEscapedXml(std::string& out, std::string_view text);

// `text` reduced to what an XML 1.0 document can carry (its Char production): the C0 controls
// other than tab, line feed and carriage return, and U+FFFE and U+FFFF, are left out; each
// ill-formed part of the UTF-8 (the bytes of a lone surrogate among them) becomes one U+FFFD, as
// utf8.h reads it. Every other character, the other noncharacters included, stays. A reader
// rejects a whole document for one such character, so each value is passed through this before
// it is escaped and written.
std::string withoutNonXmlCharacters(std::string_view text);

} // namespace quillora
