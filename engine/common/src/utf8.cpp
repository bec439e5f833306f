#include "quillora/common/utf8.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace quillora::utf8 {

char32_t next(std::string_view text, std::size_t& at) {
    // ICU indexes with int32_t; a sequence is at most four bytes, so a window of four keeps any
    // length of text in range.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
    std::int32_t length = 0;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, length, window, c);
    at += static_cast<std::size_t>(length);
    return static_cast<char32_t>(c);
}

void append(std::string& out, char32_t c) {
    std::array<std::uint8_t, U8_MAX_LENGTH> bytes{};
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes.data(), length, static_cast<UChar32>(c));
    out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(length));
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        out.push_back(next(text, at));
    }
    return out;
}

std::string encode(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        append(out, c);
    }
    return out;
}

} // namespace quillora::utf8
