// The engine's PNG reading: the header check and the decoder the PDF renderer uses for every
// picture, and the QR framing's reading of a frame picture and of a QR picture composed into it.
//
// Input: the bytes of one PNG file, given to each reader in turn.
#include "quillora/pdf/png.h"
#include "quillora/qr/picture.h"

#include <cstdint>
#include <cstdlib>
#include <span>

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> png(data, size);

    const auto header = pdf::readPngSize(png, "picture");
    const auto picture = pdf::decodePng(png, "picture");
    // The renderer lays a picture out by its header and draws the decoded pixels into that box:
    // they must agree, and the size limit must hold for whatever decodes.
    if (picture && !header)
        std::abort();
    if (picture) {
        cairo_surface_t* s = picture.value().get();
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
            cairo_image_surface_get_width(s) != static_cast<int>(header.value().width) ||
            cairo_image_surface_get_height(s) != static_cast<int>(header.value().height))
            std::abort();
    } else if (picture.error().message.empty()) {
        std::abort();
    }

    const auto frame = qr::decodeFramePicture(png);
    if (frame.ok() != picture.ok())
        std::abort();
    if (frame) {
        // The QR picture composed into itself as frame: both readings and the compositing.
        const auto composed = qr::composeQrFrame(png, png, {7, qr::proportionalQrPlacement});
        if (!composed)
            std::abort();
    }
    return 0;
}
