#include "quillora/qr/picture.h"

#include <algorithm>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <qrencode.h>

namespace quillora::qr {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct QrCodeDeleter {
    void operator()(QRcode* q) const { QRcode_free(q); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

Failure failure(std::string text) {
    return Failure{text, text};
}

struct ReadCursor {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->bytes.size() - cursor->pos < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, cursor->bytes.data() + cursor->pos, length);
    cursor->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writePng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<Png*>(closure)->insert(static_cast<Png*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Null when the bytes are not a PNG that cairo can read.
Surface loadPng(std::span<const std::uint8_t> png) {
    if (png.empty()) {
        return nullptr;
    }
    ReadCursor cursor{png};
    Surface surface(cairo_image_surface_create_from_png_stream(readPng, &cursor));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    return surface;
}

// cairo's PNG writer adds no time stamp or other varying chunk: equal pixels give equal bytes.
Result<Png> encodePng(cairo_surface_t* surface) {
    Png png;
    if (cairo_surface_write_to_png_stream(surface, writePng, &png) != CAIRO_STATUS_SUCCESS) {
        return failure("Failed to encode PNG");
    }
    return png;
}

} // namespace

Result<Png> renderQrPng(std::string_view text, int widthPx, int quietZoneModules) {
    if (text.find('\0') != std::string_view::npos) {
        return failure("QR text contains a NUL character");
    }
    if (widthPx <= 0 || quietZoneModules < 0) {
        return failure("Invalid QR picture size");
    }
    const std::string input(text);
    // Version 0 asks for the smallest version; the 8-bit hint lets the encoder split the text
    // into numeric, alphanumeric and byte segments (never Kanji).
    std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeString(input.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code) {
        return failure(std::string("QR encoding failed: ") + std::strerror(errno));
    }
    const int modules = code->width + 2 * quietZoneModules;
    const double scale = static_cast<double>(widthPx) / modules;

    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, widthPx, widthPx));
    Context cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        return failure("Failed to get canvas context");
    }
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    // Module edges snap to whole pixels so the picture stays pure black and white.
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    cairo_scale(cr.get(), scale, scale);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1) {
                cairo_rectangle(cr.get(), x + quietZoneModules, y + quietZoneModules, 1, 1);
            }
        }
    }
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    cairo_fill(cr.get());
    cr.reset();
    cairo_surface_flush(surface.get());
    return encodePng(surface.get());
}

QrPlacement proportionalQrPlacement(int frameWidth, int frameHeight) {
    const auto roundHalfUp = [](double v) { return std::floor(v + 0.5); };
    const double side = roundHalfUp(frameWidth * 0.12);
    const double top = roundHalfUp(frameHeight * 0.12);
    const double bottom = roundHalfUp(frameHeight * 0.2);
    const double size = std::min(frameWidth - 2 * side, frameHeight - top - bottom);
    return QrPlacement{(frameWidth - size) / 2, top, size, size};
}

Result<Png> composeQrFrame(std::span<const std::uint8_t> qrPng,
                           std::span<const std::uint8_t> framePng, const QrFrameOptions& options) {
    const Surface frame = loadPng(framePng);
    if (!frame) {
        return failure("Failed to load frame image");
    }
    const int frameWidth = cairo_image_surface_get_width(frame.get());
    const int frameHeight = cairo_image_surface_get_height(frame.get());
    Surface canvas(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, frameWidth + std::max(0, options.canvasWidthOffset), frameHeight));
    Context cr(cairo_create(canvas.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        return failure("Failed to get canvas context");
    }
    cairo_set_source_surface(cr.get(), frame.get(), 0, 0);
    cairo_paint(cr.get());

    const QrPlacement place = options.getPlacement ? options.getPlacement(frameWidth, frameHeight)
                                                   : QrPlacement{0, 0, 0, 0};
    const Surface qr = loadPng(qrPng);
    if (!qr) {
        return failure("Failed to load QR code image");
    }
    const int qrWidth = cairo_image_surface_get_width(qr.get());
    const int qrHeight = cairo_image_surface_get_height(qr.get());
    if (place.width > 0 && place.height > 0) {
        cairo_save(cr.get());
        cairo_rectangle(cr.get(), place.x, place.y, place.width, place.height);
        cairo_clip(cr.get());
        cairo_translate(cr.get(), place.x, place.y);
        cairo_scale(cr.get(), place.width / qrWidth, place.height / qrHeight);
        cairo_set_source_surface(cr.get(), qr.get(), 0, 0);
        // Pad keeps the edge pixels from fading into transparency when smoothing.
        cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
        cairo_paint(cr.get());
        cairo_restore(cr.get());
    }
    cr.reset();
    cairo_surface_flush(canvas.get());
    return encodePng(canvas.get());
}

std::string pngDataUrl(std::span<const std::uint8_t> png) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:image/png;base64,";
    out.reserve(out.size() + (png.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= png.size(); i += 3) {
        const unsigned v = (unsigned{png[i]} << 16) | (unsigned{png[i + 1]} << 8) | png[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (const std::size_t rest = png.size() - i; rest > 0) {
        const unsigned v = (unsigned{png[i]} << 16) | (rest == 2 ? unsigned{png[i + 1]} << 8 : 0u);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

} // namespace quillora::qr
