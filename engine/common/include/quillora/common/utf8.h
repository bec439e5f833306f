#pragma once

// UTF-8 through ICU, for every module that walks text one code point at a time. "Character"
// means a Unicode code point. Ill-formed input never fails: each maximal ill-formed part (the
// longest start of a sequence that could still have become valid, or one stray byte) stands for
// one U+FFFD, as the Unicode standard recommends and browsers' decoders do, so a cut between
// characters can never land inside a sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillora::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// The character that starts at byte `at` (which must be inside `text`), moving `at` past it.
char32_t next(std::string_view text, std::size_t& at);

// Appends the UTF-8 bytes of `c`, a Unicode scalar value (not a surrogate, at most U+10FFFF).
void append(std::string& out, char32_t c);

std::u32string decode(std::string_view text);
std::string encode(std::u32string_view chars);

} // namespace quillora::utf8
