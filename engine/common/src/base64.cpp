/*
 * Converts bytes to and from standard Base64 through GLib; decoding first checks length, padding
 * and alphabet itself, answering nullopt for anything malformed.
 */
#include "quillora/common/base64.h"

#include "quillora/common/glib_handle.h"

#include <glib.h>

namespace quillora {

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
    const GCharPtr text(g_base64_encode(bytes.data(), bytes.size()));
    return std::string(text.get());
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // At most two trailing '=' count as padding; a third, as in "A===", stays in the body and
    // fails the alphabet check.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const auto inAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/';
    };
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!inAlphabet(text[i])) {
            return std::nullopt;
        }
    }
    // Three bytes per group plus spare room, then cut to what was written, so "AA==" gives one
    // byte.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    gint state = 0;
    guint save = 0;
    const gsize written = g_base64_decode_step(text.data(), text.size(), out.data(), &state, &save);
    out.resize(written);
    return out;
}

} // namespace quillora
