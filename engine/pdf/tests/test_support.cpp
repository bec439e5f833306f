/*
 * Test helpers for the PDF engine: the test font's raw bytes, that font loaded once into a shared
 * Font, and a checkerboard PNG built in memory with cairo.
 */
#include "test_support.h"

#include <cairo.h>

#include <stdexcept>

namespace quillora::pdf::testing {

std::vector<std::uint8_t> plexSansBytes() {
    return quillora::testing::readFile(QUILLORA_TEST_FONT);
}

const Font& plexSans() {
    // Initialized on first call only; if loading throws, the static stays uninitialized and the
    // next call tries again.
    static const Font font = [] {
        auto loaded = Font::load(plexSansBytes());
        if (!loaded)
            throw std::runtime_error(loaded.error().message);
        return loaded.value();
    }();
    return font;
}

PngBytes makePng(int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int y = 0; y < height; y += 6) {
        // Checker of 6-pixel squares: even rows start at x 0, odd rows at x 6, then every 12
        // pixels.
        for (int x = (y / 6) % 2 * 6; x < width; x += 12)
            cairo_rectangle(cr, x, y, 6, 6);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        bytes.get());
    cairo_surface_destroy(s);
    return bytes;
}

} // namespace quillora::pdf::testing
