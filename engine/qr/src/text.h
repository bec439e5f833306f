#pragma once

// UTF-8 helpers shared by the payload builders. "Character" means a Unicode code point
// throughout; a byte that is not part of valid UTF-8 counts as one character of its own
// (U+FFFD) so that bad input can never make a cut land inside a sequence.

#include <string>
#include <string_view>
#include <vector>

namespace quillora::qr::text {

std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view chars);
void append(std::string& out, char32_t c);

// The white space of a JavaScript regular expression's \s (and of String.prototype.trim).
bool isSpace(char32_t c);

std::string removeSpaces(std::string_view utf8);
std::string trim(std::string_view utf8);
// The first `count` characters.
std::string take(std::string_view utf8, std::size_t count);
std::size_t length(std::string_view utf8);
// Locale-independent full Unicode upper-casing (ß becomes SS).
std::string upper(std::string_view utf8);
std::string asciiUpper(std::string_view s);
// Every occurrence of one of `from` becomes `to`.
std::string replaceChars(std::string_view s, std::string_view from, char to);

} // namespace quillora::qr::text
