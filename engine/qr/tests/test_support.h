#pragma once

#include "quillora/common/handle.h"
#include "quillora/pdf/drawing.h"
#include "quillora/testing/support.h"

#include <cairo.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace quillora::qr::testing {

using quillora::testing::Bytes;
using quillora::testing::zbarimg;

using Surface = Handle<cairo_surface_t, cairo_surface_destroy>;

// One of the committed frame pictures of web/public.
Bytes framePicture(const std::string& name);

// The surface written as PNG by cairo.
Bytes encodePng(cairo_surface_t* surface);
// Decoded PNG (ARGB32 or RGB24), or null.
Surface decodePng(std::span<const std::uint8_t> png);
// Non-premultiplied 0xAARRGGBB of a pixel.
std::uint32_t pixel(cairo_surface_t* surface, int x, int y);
// The picture laid on white paper with `margin` pixels around it, as a scanner sees it printed.
Bytes flattenOnWhite(std::span<const std::uint8_t> png, int margin = 0);

// The drawing printed by the PDF engine at one point a pixel on white paper with `margin`
// pixels around it, and read back as PNG (poppler at 72 dpi), as a scanner sees it printed.
Bytes drawingOnPaper(const pdf::Drawing& drawing, int margin = 0);

// What the independent PAY by square reader (Python's lzma and zlib) finds in each QR text:
// {header, length, size, ended, crc_ok, fields}. Throws when the reader fails.
std::vector<nlohmann::json> readPayBySquare(const std::vector<std::string>& texts);

} // namespace quillora::qr::testing
