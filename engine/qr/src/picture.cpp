/*
 * Draws QR symbols with libqrencode and cairo and composes them with a frame picture.
 * `encodeSymbol` checks the input and encodes it, `renderQrSurface` paints the modules on an
 * opaque square, and `composeOnto` copies the frame's pixels onto a transparent canvas and paints
 * the scaled symbol into the placement before `encodePng` writes the PNG. `decodeFramePicture`
 * turns frame PNG bytes into packed ARGB32 words, one per pixel with no row padding, which both
 * composition paths check before use. `renderFramedQrDrawing` builds a vector drawing from the
 * same inputs: the frame as recognised artwork or as a raster, then a white square and a mask of
 * module cells.
 */
#include "quillora/qr/picture.h"

#include "frame_art.h"
#include "png_writer.h"
#include "quillora/common/handle.h"
#include "quillora/pdf/png.h"

#include <algorithm>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <qrencode.h>

namespace quillora::qr {

namespace {

using Surface = Handle<cairo_surface_t, cairo_surface_destroy>;
using Context = Handle<cairo_t, cairo_destroy>;

Error failure(std::string text) {
    return Error{std::move(text)};
}

// Only ARGB32 and RGB24 surfaces are accepted. Cairo's stride is in bytes, so dividing by 4 gives
// the pixels per row, padding included.
Result<Png> encodePng(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (data == nullptr || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
        return failure("Failed to encode PNG");
    }
    detail::PixelRows rows;
    rows.pixels = reinterpret_cast<const std::uint32_t*>(data);
    rows.stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) / 4;
    rows.width = cairo_image_surface_get_width(surface);
    rows.height = cairo_image_surface_get_height(surface);
    rows.hasAlpha = format == CAIRO_FORMAT_ARGB32;
    Png png = detail::writePng(rows);
    // An empty result is how the writer reports failure.
    if (png.empty()) {
        return failure("Failed to encode PNG");
    }
    return png;
}

using QrSymbol = Handle<QRcode, QRcode_free>;

Result<QrSymbol> encodeSymbol(std::string_view text, int widthPx, int quietZoneModules) {
    // The encoder reads a C string, so everything after a NUL would be dropped silently. Such text
    // is refused instead.
    if (text.find('\0') != std::string_view::npos) {
        return failure("QR text contains a NUL character");
    }
    if (widthPx <= 0 || quietZoneModules < 0) {
        return failure("Invalid QR picture size");
    }
    const std::string input(text);
    // Version 0 asks for the smallest version; the 8-bit hint lets the encoder split the text
    // into numeric, alphanumeric and byte segments (never Kanji).
    QrSymbol code(QRcode_encodeString(input.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code) {
        // `QRcode_encodeString` reports its reason through `errno`.
        return failure(std::string("QR encoding failed: ") + std::strerror(errno));
    }
    return code;
}

// The QR symbol drawn black on white on an opaque surface exactly `widthPx` square.
Result<Surface> renderQrSurface(std::string_view text, int widthPx, int quietZoneModules) {
    Result<QrSymbol> symbol = encodeSymbol(text, widthPx, quietZoneModules);
    if (!symbol) {
        return symbol.error();
    }
    const QrSymbol& code = symbol.value();
    // The count includes the quiet zone on both sides. For example, a 25-module symbol with a
    // quiet zone of 1 is 27 modules, and at 200 pixels each module is about 7.41 pixels wide.
    const int modules = code->width + 2 * quietZoneModules;
    const double scale = static_cast<double>(widthPx) / modules;

    // RGB24 has no alpha channel, so the symbol is opaque.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, widthPx, widthPx));
    Context cr(cairo_create(surface.get()));
    // `cairo_create` reports failure through an error status rather than a null pointer.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        return failure("Failed to get canvas context");
    }
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    // Module edges snap to whole pixels so the picture stays pure black and white.
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    // After scaling, one user unit is one module.
    cairo_scale(cr.get(), scale, scale);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The low bit of each data byte marks a dark module.
            if (code->data[y * code->width + x] & 1) {
                // All dark modules are added to one path and filled once.
                cairo_rectangle(cr.get(), x + quietZoneModules, y + quietZoneModules, 1, 1);
            }
        }
    }
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    cairo_fill(cr.get());
    // The context is released before the flush, so every drawing operation has reached the pixels.
    cr.reset();
    cairo_surface_flush(surface.get());
    return surface;
}

// The frame's pixels on a transparent canvas (what painting the frame over it leaves), then the
// QR surface over them scaled smoothly into the placement, as PNG.
Result<Png> composeOnto(cairo_surface_t* qr, const FramePicture& frame,
                        const QrFrameOptions& options) {
    // The pixel count must equal width × height, because rows are copied as packed words.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() !=
            static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height)) {
        return failure("Failed to load frame image");
    }
    Surface canvas(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, frame.width + std::max(0, options.canvasWidthOffset), frame.height));
    if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS) {
        return failure("Failed to get canvas context");
    }
    cairo_surface_flush(canvas.get());
    unsigned char* data = cairo_image_surface_get_data(canvas.get());
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(canvas.get()));
    const std::size_t frameRowBytes = static_cast<std::size_t>(frame.width) * 4;
    // Rows are copied one by one because the canvas stride can differ from `frame.width * 4`, and
    // the canvas is wider when an offset is given.
    for (std::size_t y = 0; y < static_cast<std::size_t>(frame.height); ++y) {
        std::memcpy(data + y * stride,
                    frame.pixels.data() + y * static_cast<std::size_t>(frame.width), frameRowBytes);
    }
    // Cairo must be told about direct pixel writes before it draws on the surface.
    cairo_surface_mark_dirty(canvas.get());

    // Without a placement function the width is zero and the canvas keeps the frame alone.
    const QrPlacement place = options.getPlacement ? options.getPlacement(frame.width, frame.height)
                                                   : QrPlacement{0, 0, 0, 0};
    if (place.width > 0 && place.height > 0) {
        Context cr(cairo_create(canvas.get()));
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            return failure("Failed to get canvas context");
        }
        const int qrWidth = cairo_image_surface_get_width(qr);
        const int qrHeight = cairo_image_surface_get_height(qr);
        cairo_rectangle(cr.get(), place.x, place.y, place.width, place.height);
        cairo_clip(cr.get());
        cairo_translate(cr.get(), place.x, place.y);
        // This maps the QR surface onto the placement. For example, a 194-pixel symbol in a
        // 194-wide placement is scaled by 1, while a 200-pixel symbol in a 380-wide placement is
        // scaled by 1.9.
        cairo_scale(cr.get(), place.width / qrWidth, place.height / qrHeight);
        cairo_set_source_surface(cr.get(), qr, 0, 0);
        // Pad keeps the edge pixels from fading into transparency when smoothing.
        cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
        // With a scale other than one, the symbol is resampled smoothly rather than taken from the
        // nearest pixel.
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
        cairo_paint(cr.get());
    }
    return encodePng(canvas.get());
}

} // namespace

Result<Png> renderQrPng(std::string_view text, int widthPx, int quietZoneModules) {
    const Result<Surface> qr = renderQrSurface(text, widthPx, quietZoneModules);
    if (!qr) {
        return qr.error();
    }
    return encodePng(qr.value().get());
}

Result<FramePicture> decodeFramePicture(std::span<const std::uint8_t> png) {
    const Result<pdf::Picture> picture = pdf::decodePng(png, "the frame picture");
    if (!picture) {
        return Error{"Failed to load frame image", picture.error().message};
    }
    cairo_surface_t* loaded = picture.value().get();
    FramePicture frame;
    frame.width = cairo_image_surface_get_width(loaded);
    frame.height = cairo_image_surface_get_height(loaded);
    // The surface below uses `frame.pixels` directly, so cairo's stride for this width must be
    // exactly four bytes per pixel.
    const int stride = frame.width * 4;
    if (frame.width <= 0 || frame.height <= 0 ||
        cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, frame.width) != stride) {
        return failure("Failed to load frame image");
    }
    frame.pixels.assign(
        static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height), 0);
    // Painted over transparent pixels, whatever format cairo read the PNG into.
    Surface target(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(frame.pixels.data()), CAIRO_FORMAT_ARGB32, frame.width,
        frame.height, stride));
    Context cr(cairo_create(target.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        return failure("Failed to load frame image");
    }
    cairo_set_source_surface(cr.get(), loaded, 0, 0);
    cairo_paint(cr.get());
    // Releasing the context and finishing the surface completes all painting into `frame.pixels`
    // before the vector is recognised and returned.
    cr.reset();
    cairo_surface_finish(target.get());
    // The artwork class decides whether the drawing path redraws the frame as vectors or embeds
    // its pixels.
    frame.artwork = detail::recogniseFrame(frame.width, frame.height, frame.pixels);
    return frame;
}

// For a 500×600 frame, side = 60, top = 72 and bottom = 120. Size is min(500 − 120, 600 − 72 −
// 120) = min(380, 408) = 380, so the square is placed at x = (500 − 380) / 2 = 60.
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
    const Result<FramePicture> frame = decodeFramePicture(framePng);
    if (!frame) {
        return frame.error();
    }
    // The QR PNG's own pixel size sets the scale in the composition.
    const Result<pdf::Picture> qr = pdf::decodePng(qrPng, "the QR picture");
    if (!qr) {
        return Error{"Failed to load QR code image", qr.error().message};
    }
    return composeOnto(qr.value().get(), frame.value(), options);
}

Result<Png> renderFramedQrPng(std::string_view text, int widthPx, int quietZoneModules,
                              const FramePicture& frame, const QrFrameOptions& options) {
    const Result<Surface> qr = renderQrSurface(text, widthPx, quietZoneModules);
    if (!qr) {
        return qr.error();
    }
    return composeOnto(qr.value().get(), frame, options);
}

Result<pdf::Drawing> renderFramedQrDrawing(std::string_view text, int widthPx, int quietZoneModules,
                                           const FramePicture& frame,
                                           const QrFrameOptions& options) {
    // The symbol is encoded before the frame is checked, so bad text or sizes are reported first.
    Result<QrSymbol> symbol = encodeSymbol(text, widthPx, quietZoneModules);
    if (!symbol) {
        return symbol.error();
    }
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() !=
            static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height)) {
        return failure("Failed to load frame image");
    }
    pdf::Drawing drawing;
    drawing.width = frame.width + std::max(0, options.canvasWidthOffset);
    drawing.height = frame.height;
    if (frame.artwork != FrameArtwork::Other) {
        detail::addFrameArtwork(frame.artwork, drawing);
    } else {
        // An unrecognised frame is embedded as one raster of its pixels, copied into a shared
        // vector.
        drawing.parts.emplace_back(pdf::Raster{
            0, 0, static_cast<double>(frame.width), static_cast<double>(frame.height), frame.width,
            frame.height, std::make_shared<const std::vector<std::uint32_t>>(frame.pixels)});
    }

    const QrPlacement place = options.getPlacement ? options.getPlacement(frame.width, frame.height)
                                                   : QrPlacement{0, 0, 0, 0};
    if (!(place.width > 0 && place.height > 0)) {
        // Without a placement the drawing holds only the frame.
        return drawing;
    }
    pdf::Path square;
    square.rect(place.x, place.y, place.width, place.height);
    // A white square under the modules makes the quiet zone and light modules opaque over the
    // frame.
    drawing.parts.emplace_back(pdf::Shape{pdf::Color{255, 255, 255}, std::move(square), 0});

    const QRcode& code = *symbol.value();
    const int side = code.width + 2 * quietZoneModules;
    // The cells start at zero, so the quiet-zone border stays light and only dark modules are set
    // inside it.
    pdf::CellMask modules{pdf::Color{0, 0, 0},
                          place.x,
                          place.y,
                          place.width,
                          place.height,
                          side,
                          side,
                          std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side)};
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x) {
            modules.cells[static_cast<std::size_t>(y + quietZoneModules) * side + x +
                          quietZoneModules] = code.data[y * code.width + x] & 1;
        }
    }
    drawing.parts.emplace_back(std::move(modules));
    return drawing;
}

} // namespace quillora::qr
