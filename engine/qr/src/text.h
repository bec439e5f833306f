#pragma once

// Text helpers shared by the payload builders. Texts are UTF-8 and "character" means a Unicode
// code point, read as quillora/common/utf8.h reads them (ill-formed parts count as one U+FFFD
// each, so a cut never lands inside a sequence).

#include <cstddef>
#include <string>
#include <string_view>

namespace quillora::qr::text {

// The white space of a JavaScript regular expression's \s (and of String.prototype.trim).
bool isSpace(char32_t c);

std::string removeSpaces(std::string_view utf8);
std::string trim(std::string_view utf8);
// The first `count` characters.
std::string take(std::string_view utf8, std::size_t count);
std::size_t length(std::string_view utf8);
// Locale-independent full Unicode upper-casing (ß becomes SS).
std::string upper(std::string_view utf8);
// Every occurrence of one of `from` becomes `to`.
std::string replaceChars(std::string_view s, std::string_view from, char to);

} // namespace quillora::qr::text
