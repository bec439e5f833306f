#pragma once

#include "quillora/common/result.h"
#include "quillora/pdf/drawing.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::qr {

using Png = std::vector<std::uint8_t>;

// A QR Code symbol of `text` (its UTF-8 bytes, byte mode without ECI where bytes are needed),
// error correction level M, the smallest version that holds it, drawn black on white as a
// square PNG exactly `widthPx` wide; the symbol and its quiet zone of `quietZoneModules`
// modules are scaled to fill it, so a module may be a fraction of a pixel. Fails for a text
// that is too long for any version or that contains a NUL character.
Result<Png> renderQrPng(std::string_view text, int widthPx, int quietZoneModules);

// Where the QR picture goes in the composed picture; fractional values are allowed.
struct QrPlacement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct QrFrameOptions {
    // How much wider than the frame picture the composed picture is (transparent strip).
    int canvasWidthOffset = 0;
    // Gets the frame picture's own width and height.
    std::function<QrPlacement(int frameWidth, int frameHeight)> getPlacement;
};

// The placement of the outline frames: 12 % side and top margins, 20 % bottom margin (each
// rounded to whole pixels), the largest square that fits, centred horizontally.
QrPlacement proportionalQrPlacement(int frameWidth, int frameHeight);

// The frame pictures the program ships (web/public), whose artwork the engine can also draw as
// vectors; Other is any other picture.
enum class FrameArtwork : std::uint8_t { Other, PayBySquare, QrPlatba, QrPayment };

// A frame picture read once, so that many QR pictures can be composed into it without decoding
// its PNG each time: premultiplied 0xAARRGGBB pixels (native byte order), row after row. An
// empty one (no pixels) stands for a frame that could not be read.
struct FramePicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // Which shipped frame these pixels are exactly, as decodeFramePicture finds.
    FrameArtwork artwork = FrameArtwork::Other;
};

// The frame picture in a PNG, with its artwork recognised; fails with "Failed to load frame
// image" when the bytes are not a readable PNG or the picture is larger than the engine's
// pictures may be (pdf::kMaxPictureSide a side); the cause says which.
Result<FramePicture> decodeFramePicture(std::span<const std::uint8_t> png);

// Draws the frame picture at (0, 0) on a transparent canvas and the QR picture over it, scaled
// smoothly into the placement; answers the composed picture as PNG. Fails with "Failed to load
// frame image" or "Failed to load QR code image" when a picture is not a readable PNG or is
// larger than pdf::kMaxPictureSide a side.
Result<Png> composeQrFrame(std::span<const std::uint8_t> qrPng,
                           std::span<const std::uint8_t> framePng, const QrFrameOptions& options);

// The QR symbol renderQrPng draws for the same arguments, composed into the frame as
// composeQrFrame composes it (the same pixels), without the symbol ever becoming a PNG of its
// own. Fails as renderQrPng does, or with "Failed to load frame image" for an empty frame.
Result<Png> renderFramedQrPng(std::string_view text, int widthPx, int quietZoneModules,
                              const FramePicture& frame, const QrFrameOptions& options);

// What renderFramedQrPng's picture shows, as a drawing of the same size in pixels for the PDF
// engine: the frame as vectors when its artwork is a shipped one, else its pixels; over it a
// white square at the placement, which the symbol and its quiet zone fill as a grid of equal
// cells with the dark modules marked (pdf::CellMask). The picture rounds each module edge to a
// whole pixel; the drawing keeps them exact, less than half a pixel from there. Fails as
// renderFramedQrPng does.
Result<pdf::Drawing> renderFramedQrDrawing(std::string_view text, int widthPx, int quietZoneModules,
                                           const FramePicture& frame,
                                           const QrFrameOptions& options);

} // namespace quillora::qr
