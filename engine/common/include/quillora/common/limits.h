#pragma once

// The largest file the program reads, in bytes: a Word template to convert, an ISDOC document or
// a PDF carrying one (and on the page, a backup). A larger file is refused before it is read
// whole. The page holds the same number (web/lib/files.ts); tests/cases/document_rules.json
// holds both to it.

#include <cstddef>

namespace quillora {

inline constexpr std::size_t kMaxFileBytes = 50u * 1024 * 1024;

// The largest request body the host takes from the page, in bytes: the largest file, with room
// for the escaping a text gets when it travels inside JSON. A larger body is refused while it is
// read, before the host holds it whole.
inline constexpr std::size_t kMaxRequestBytes = 64u * 1024 * 1024;
static_assert(kMaxRequestBytes > kMaxFileBytes);

} // namespace quillora
