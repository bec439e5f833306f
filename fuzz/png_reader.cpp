// The engine's PNG reading: the header check and the decoder the PDF renderer uses for every
// picture, and the QR framing's reading of a frame picture and of a QR picture composed into it.
//
// Input: the bytes of one PNG file, given to each reader in turn. Mutations keep the chunks'
// checksums right, so that the readers get past them to the data.
#include "quillora/pdf/png.h"
#include "quillora/qr/picture.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <span>

using namespace quillora;

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int /*seed*/) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    // Each chunk: length, type, data, CRC over type and data.
    std::size_t at = 8;
    while (size >= 12 && at <= size - 12) {
        const std::uint32_t length = std::uint32_t{data[at]} << 24 |
                                     std::uint32_t{data[at + 1]} << 16 |
                                     std::uint32_t{data[at + 2]} << 8 | data[at + 3];
        if (length > size - at - 12)
            break;
        const auto crc = static_cast<std::uint32_t>(crc32(0, data + at + 4, length + 4));
        std::uint8_t* out = data + at + 8 + length;
        for (int k = 0; k < 4; ++k)
            out[k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
        at += std::size_t{length} + 12;
    }
    return size;
}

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
