#pragma once

#include "quillora/common/result.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace quillora::pdf {

// A TrueType/OpenType face loaded from memory (the engine reads no files and asks no font
// configuration). The one face serves every text, bold included: the engine draws no synthetic
// bold. Loading copies the bytes, so the caller's buffer may go away afterwards.
//
// A Font is cheap to copy (shared, immutable) and may be used by several renderings at once,
// also from different threads.
class Font {
public:
    // Fails with a message when the bytes are not a scalable font FreeType and HarfBuzz can read.
    static Result<Font> load(std::span<const std::uint8_t> bytes);

    unsigned unitsPerEm() const;

    // The engine's own view of the face (defined in its sources).
    struct Impl;
    const Impl& impl() const { return *m_impl; }

private:
    explicit Font(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

} // namespace quillora::pdf
