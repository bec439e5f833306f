#include "quillora/pdf/png.h"

#include "quillora/common/inflate.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quillora::pdf {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// cairo's rounding when it premultiplies a PNG's colours.
std::uint32_t multiplyAlpha(std::uint32_t alpha, std::uint32_t colour) {
    const std::uint32_t t = alpha * colour + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Undoes the PNG row filters in place; `bpp` bytes per pixel, each line its filter byte first.
bool unfilterRows(std::vector<std::uint8_t>& raw, std::size_t rowBytes, std::size_t rows,
                  std::size_t bpp) {
    const std::size_t lineBytes = rowBytes + 1;
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* line = raw.data() + y * lineBytes + 1;
        const std::uint8_t* above = y > 0 ? line - lineBytes : nullptr;
        const auto up = [&](std::size_t i) -> std::uint32_t { return above ? above[i] : 0u; };
        const auto left = [&](std::size_t i) -> std::uint32_t {
            return i >= bpp ? line[i - bpp] : 0u;
        };
        switch (line[-1]) {
        case 0:
            break;
        case 1:
            for (std::size_t i = bpp; i < rowBytes; ++i)
                line[i] = static_cast<std::uint8_t>(line[i] + line[i - bpp]);
            break;
        case 2:
            if (above) {
                for (std::size_t i = 0; i < rowBytes; ++i)
                    line[i] = static_cast<std::uint8_t>(line[i] + above[i]);
            }
            break;
        case 3:
            for (std::size_t i = 0; i < rowBytes; ++i)
                line[i] = static_cast<std::uint8_t>(line[i] + ((left(i) + up(i)) >> 1));
            break;
        case 4:
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const int a = static_cast<int>(left(i));
                const int b = static_cast<int>(up(i));
                const int c = i >= bpp && above ? above[i - bpp] : 0;
                const int p = a + b - c;
                const int pa = std::abs(p - a);
                const int pb = std::abs(p - b);
                const int pc = std::abs(p - c);
                const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                line[i] = static_cast<std::uint8_t>(line[i] + predictor);
            }
            break;
        default:
            return false;
        }
    }
    return true;
}

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<MemoryReader*>(closure);
    if (reader->bytes.size() - reader->at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The picture exactly as cairo's PNG reader gives it (RGB24 for RGB, premultiplied ARGB32 for
// RGBA, the same rounding) for the plain 8-bit RGB and RGBA PNGs the payment pictures are, read
// whole without libpng's per-row work. Null for anything else, including a damaged file, which
// then goes to cairo's reader and its errors. The header has passed readPngSize.
Picture decodePlainPng(std::span<const std::uint8_t> png) {
    std::size_t at = 8;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t channels = 0;
    std::vector<std::uint8_t> compressed; // the IDAT chunks' data, one after another
    std::size_t lastIdatAt = 0;           // where the last IDAT chunk's data starts in it
    bool ended = false;
    while (!ended) {
        if (png.size() - at < 12)
            return nullptr;
        const std::uint32_t length = bigEndian32(&png[at]);
        if (length > png.size() - at - 12)
            return nullptr;
        const std::uint8_t* type = &png[at + 4];
        const std::uint8_t* data = type + 4;
        if (crc32(0, type, length + 4) != bigEndian32(data + length))
            return nullptr;
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        if (name == "IHDR") {
            if (at != 8 || length != 13)
                return nullptr;
            width = bigEndian32(data);
            height = bigEndian32(data + 4);
            const std::uint8_t bitDepth = data[8];
            const std::uint8_t colourType = data[9];
            if (bitDepth != 8 || (colourType != 2 && colourType != 6) || data[10] != 0 ||
                data[11] != 0 || data[12] != 0)
                return nullptr;
            channels = colourType == 6 ? 4 : 3;
        } else if (channels == 0) {
            return nullptr; // IHDR must come first
        } else if (name == "IDAT") {
            lastIdatAt = compressed.size();
            compressed.insert(compressed.end(), data, data + length);
        } else if (name == "IEND") {
            ended = true;
        } else if ((type[0] & 0x20) == 0 || name == "tRNS") {
            return nullptr; // a palette, a transparent colour or an unknown critical chunk
        }
        at += std::size_t{length} + 12;
    }
    // One zlib stream of exactly the filtered rows, ending in the last IDAT chunk.
    const std::size_t rawBytes = (width * channels + 1) * std::size_t{height};
    Inflated inflated = inflateBounded(compressed, DeflateWrapper::Zlib, rawBytes);
    if (inflated.end != InflateEnd::Whole || inflated.bytes.size() != rawBytes ||
        lastIdatAt >= inflated.used)
        return nullptr;
    std::vector<std::uint8_t> raw = std::move(inflated.bytes);
    const std::size_t rowBytes = width * channels;
    if (!unfilterRows(raw, rowBytes, height, channels))
        return nullptr;

    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    Picture surface(
        cairo_image_surface_create(channels == 4 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = raw.data() + y * (rowBytes + 1) + 1;
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
        for (std::size_t x = 0; x < width; ++x, in += channels) {
            std::uint32_t r = in[0];
            std::uint32_t g = in[1];
            std::uint32_t b = in[2];
            std::uint32_t alpha = 0xFF;
            if (channels == 4) {
                alpha = in[3];
                if (alpha == 0) {
                    out[x] = 0;
                    continue;
                }
                if (alpha != 0xFF) {
                    r = multiplyAlpha(alpha, r);
                    g = multiplyAlpha(alpha, g);
                    b = multiplyAlpha(alpha, b);
                }
            }
            out[x] = alpha << 24 | r << 16 | g << 8 | b;
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

} // namespace

Result<PixelSize> readPngSize(std::span<const std::uint8_t> png, std::string_view name) {
    // The signature, then the IHDR chunk, which must come first: its length (13), its type,
    // then width and height.
    if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        return Error{std::string(name) + " is not a PNG file"};
    }
    const PixelSize size{bigEndian32(png.data() + 16), bigEndian32(png.data() + 20)};
    if (size.width == 0 || size.height == 0)
        return Error{std::string(name) + " has no pixels"};
    if (size.width > kMaxPictureSide || size.height > kMaxPictureSide) {
        return Error{std::string(name) + " is " + std::to_string(size.width) + " x " +
                     std::to_string(size.height) + " pixels; a picture may have at most " +
                     std::to_string(kMaxPictureSide) + " a side"};
    }
    return size;
}

Result<Picture> decodePng(std::span<const std::uint8_t> png, std::string_view name) {
    if (auto size = readPngSize(png, name); !size)
        return size.error();
    if (Picture picture = decodePlainPng(png))
        return picture;
    MemoryReader reader{png};
    Picture picture(cairo_image_surface_create_from_png_stream(readBytes, &reader));
    if (const cairo_status_t status = cairo_surface_status(picture.get());
        status != CAIRO_STATUS_SUCCESS) {
        // libpng's complaints about the data reach cairo as "out of memory"; the cause keeps
        // what cairo said, the message what it means here.
        return Error{std::string(name) + " is a damaged PNG file",
                     std::string("cairo: ") + cairo_status_to_string(status)};
    }
    return picture;
}

} // namespace quillora::pdf
