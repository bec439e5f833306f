#pragma once

// The largest file the program reads, in bytes: a Word template to convert, an ISDOC document or
// a PDF carrying one (and on the page, a backup). A larger file is refused before it is read
// whole. The page holds the same number (web/lib/files.ts); tests/cases/document_rules.json
// holds both to it.

#include <cstddef>

namespace quillora {

inline constexpr std::size_t kMaxFileBytes = 50u * 1024 * 1024;

} // namespace quillora
