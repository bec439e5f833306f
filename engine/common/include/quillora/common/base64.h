#pragma once

// Base64 (RFC 4648, standard alphabet) through GLib.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// The bytes in base64 with "=" padding and no line breaks.
std::string encodeBase64(std::span<const std::uint8_t> bytes);

// The bytes of strict base64: only the standard alphabet, a length that is a multiple of four,
// and "=" only as the last one or two characters. Nothing for any other text (blanks, line
// breaks and the URL-safe alphabet included), where GLib alone would skip what it cannot read.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

} // namespace quillora
