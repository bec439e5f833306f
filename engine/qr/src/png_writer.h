#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillora::qr::detail {

// Pixels as cairo's image surfaces hold them: 32-bit words 0xAARRGGBB in native byte order,
// premultiplied by alpha; `stride` is the distance between rows in words.
struct PixelRows {
    const std::uint32_t* pixels = nullptr;
    std::size_t stride = 0;
    int width = 0;
    int height = 0;
    // False when the top byte carries no alpha (every pixel opaque).
    bool hasAlpha = true;
};

// The pixels as an 8-bit PNG: RGB when every pixel is opaque, else RGBA with the colours
// un-premultiplied (rounded to nearest, fully transparent pixels all zero), non-interlaced, no
// ancillary chunks, so equal pixels always give equal bytes. Speed over size: the pictures are
// line art whose rows mostly repeat the row above, so every row takes the Up filter, which turns
// them into runs of zeros, and one IDAT holds a deflate stream of runs and literals only.
// Empty when there are no pixels or zlib fails.
std::vector<std::uint8_t> writePng(const PixelRows& rows);

} // namespace quillora::qr::detail
