#pragma once

#include "quillora/pdf/font.h"

#include <cairo.h>
#include <hb.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quillora::pdf {

namespace detail {
class ShapeStore;
}

struct Font::Impl {
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    // The face as given; HarfBuzz and FreeType read it in place.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr; // scaled to font units
    unsigned unitsPerEm = 0;
    unsigned glyphCount = 0;
    // Vertical metrics in font units; descender is negative.
    double ascender = 0;
    double descender = 0;
    double lineGap = 0;
    // The same face for cairo's PDF writer, through FreeType.
    cairo_font_face_t* cairoFace = nullptr;
    std::unique_ptr<detail::ShapeStore> shapes;
};

} // namespace quillora::pdf
