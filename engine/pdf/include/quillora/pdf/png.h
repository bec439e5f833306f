#pragma once

// Reading PNG pictures, for the renderer and for the code that composes pictures with cairo (the
// payment QR framing). Every picture is judged by its header before anything is decoded.

#include "quillora/common/handle.h"
#include "quillora/common/result.h"

#include <cairo.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace quillora::pdf {

// The largest width and height a picture may have. PNG packs plain areas so tightly that a file
// of 1.5 MB holds 23000 x 23000 pixels (2 GB decoded), so only the header's size is trusted.
inline constexpr std::uint32_t kMaxPictureSide = 4096;

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The pixel size in a PNG's header. Fails when the bytes do not begin as a PNG file, when a side
// is zero, or when a side is larger than kMaxPictureSide. Messages begin with `name` ("picture
// \"qr\" is 5000 x 20 pixels; a picture may have at most 4096 a side").
Result<PixelSize> readPngSize(std::span<const std::uint8_t> png, std::string_view name);

using Picture = Handle<cairo_surface_t, cairo_surface_destroy>;

// The pixels exactly as cairo's PNG reader gives them (RGB24 for a picture without alpha,
// premultiplied ARGB32 otherwise), of the size readPngSize answers. Fails as readPngSize does, or
// with "<name> is a damaged PNG file" when the rest does not decode (the cause says why).
Result<Picture> decodePng(std::span<const std::uint8_t> png, std::string_view name);

} // namespace quillora::pdf
