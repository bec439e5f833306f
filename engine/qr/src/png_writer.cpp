#include "png_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <zlib.h>

namespace quillora::qr::detail {

namespace {

constexpr std::uint8_t kFilterUp = 2;
constexpr std::uint8_t kColourRgb = 2;
constexpr std::uint8_t kColourRgba = 6;

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Ends the chunk opened at `lengthAt` whose data is everything after its type: fills in its length
// and appends the CRC over type and data.
void closeChunk(std::vector<std::uint8_t>& out, std::size_t lengthAt) {
    const std::size_t dataLength = out.size() - lengthAt - 8;
    const auto length = static_cast<std::uint32_t>(dataLength);
    out[lengthAt] = static_cast<std::uint8_t>(length >> 24);
    out[lengthAt + 1] = static_cast<std::uint8_t>(length >> 16);
    out[lengthAt + 2] = static_cast<std::uint8_t>(length >> 8);
    out[lengthAt + 3] = static_cast<std::uint8_t>(length);
    const uLong crc =
        crc32(crc32(0, Z_NULL, 0), out.data() + lengthAt + 4, static_cast<uInt>(dataLength + 4));
    putU32(out, static_cast<std::uint32_t>(crc));
}

// Starts a chunk: room for its length, then its type.
std::size_t openChunk(std::vector<std::uint8_t>& out, std::string_view type) {
    const std::size_t at = out.size();
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), type.begin(), type.end());
    return at;
}

bool allOpaque(const PixelRows& rows) {
    if (!rows.hasAlpha) {
        return true;
    }
    for (int y = 0; y < rows.height; ++y) {
        const std::uint32_t* row = rows.pixels + static_cast<std::size_t>(y) * rows.stride;
        std::uint32_t alpha = 0xFFu;
        for (int x = 0; x < rows.width; ++x) {
            alpha &= row[x] >> 24;
        }
        if (alpha != 0xFFu) {
            return false;
        }
    }
    return true;
}

std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((channel * 255 + alpha / 2) / alpha);
}

// Reverses the low `length` bits: deflate sends Huffman codes from their first bit on, while the
// bit writer fills each byte from its lowest bit.
constexpr std::uint32_t reverseBits(std::uint32_t code, int length) {
    std::uint32_t out = 0;
    for (int i = 0; i < length; ++i) {
        out = (out << 1) | ((code >> i) & 1u);
    }
    return out;
}

struct Code {
    std::uint32_t bits = 0; // ready to write, lowest bit first
    int length = 0;
};

// The fixed literal/length code of deflate (RFC 1951, 3.2.6).
constexpr Code fixedCode(int symbol) {
    if (symbol < 144) {
        return {reverseBits(0x30u + static_cast<std::uint32_t>(symbol), 8), 8};
    }
    if (symbol < 256) {
        return {reverseBits(0x190u + static_cast<std::uint32_t>(symbol - 144), 9), 9};
    }
    if (symbol < 280) {
        return {reverseBits(static_cast<std::uint32_t>(symbol - 256), 7), 7};
    }
    return {reverseBits(0xC0u + static_cast<std::uint32_t>(symbol - 280), 8), 8};
}

constexpr std::array<Code, 257> kLiteralCodes = [] {
    std::array<Code, 257> table{};
    for (int symbol = 0; symbol <= 256; ++symbol) {
        table[static_cast<std::size_t>(symbol)] = fixedCode(symbol);
    }
    return table;
}();
constexpr std::size_t kEndOfBlock = 256;

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;

// For each match length, its length symbol's code followed by the extra bits, in one piece.
constexpr std::array<Code, kMaxMatch + 1> kLengthCodes = [] {
    constexpr std::array<int, 29> base{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr std::array<int, 29> extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<Code, kMaxMatch + 1> table{};
    for (int length = kMinMatch; length <= kMaxMatch; ++length) {
        std::size_t k = 28;
        while (base[k] > length) {
            --k;
        }
        const Code symbol = fixedCode(257 + static_cast<int>(k));
        table[static_cast<std::size_t>(length)] = {
            symbol.bits | (static_cast<std::uint32_t>(length - base[k]) << symbol.length),
            symbol.length + extra[k]};
    }
    return table;
}();

// Writes bits lowest first into bytes, as deflate packs them.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    void put(std::uint32_t bits, int length) {
        m_buffer |= static_cast<std::uint64_t>(bits) << m_count;
        m_count += length;
        if (m_count >= 32) {
            for (int i = 0; i < 4; ++i) {
                m_out.push_back(static_cast<std::uint8_t>(m_buffer >> (8 * i)));
            }
            m_buffer >>= 32;
            m_count -= 32;
        }
    }

    // Flushes the last bits, the final byte padded with zeros.
    void finish() {
        while (m_count > 0) {
            m_out.push_back(static_cast<std::uint8_t>(m_buffer));
            m_buffer >>= 8;
            m_count -= 8;
        }
        m_count = 0;
        m_buffer = 0;
    }

private:
    std::vector<std::uint8_t>& m_out;
    std::uint64_t m_buffer = 0;
    int m_count = 0;
};

// How many bytes from `a` on equal those from `b` on, at most `limit`. Eight at a time: the first
// differing byte is the lowest differing one of a little-endian word.
static_assert(std::endian::native == std::endian::little);
std::size_t sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            return n + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// A zlib stream of `data` in one fixed-code deflate block whose only matches repeat the byte
// before (runs) or the pixel before (`pixelBytes` back). After the Up filter the pictures are
// mostly such runs, and finding them takes one pass without any hash search.
void deflateRuns(std::span<const std::uint8_t> data, std::size_t pixelBytes,
                 std::vector<std::uint8_t>& out) {
    out.push_back(0x78); // deflate, 32 KiB window
    out.push_back(0x01); // no dictionary, fastest level; 0x7801 is a multiple of 31
    BitWriter bits(out);
    bits.put(0b011, 3); // final block, fixed codes
    // Distance codes 0 (1 back), 2 (3 back) and 3 (4 back) have no extra bits.
    const std::uint32_t pixelDistance = reverseBits(pixelBytes == 3 ? 2u : 3u, 5);
    const std::size_t size = data.size();
    std::size_t i = 0;
    while (i < size) {
        const std::size_t limit = std::min<std::size_t>(kMaxMatch, size - i);
        const std::size_t run = i >= 1 ? sameBytes(&data[i], &data[i - 1], limit) : 0;
        const std::size_t pixel =
            i >= pixelBytes ? sameBytes(&data[i], &data[i - pixelBytes], limit) : 0;
        const std::size_t length = std::max(run, pixel);
        if (length >= kMinMatch) {
            const Code& code = kLengthCodes[length];
            bits.put(code.bits, code.length);
            bits.put(run >= pixel ? 0u : pixelDistance, 5);
            i += length;
        } else {
            const Code& code = kLiteralCodes[data[i]];
            bits.put(code.bits, code.length);
            ++i;
        }
    }
    bits.put(kLiteralCodes[kEndOfBlock].bits, kLiteralCodes[kEndOfBlock].length);
    bits.finish();
    putU32(out, static_cast<std::uint32_t>(
                    adler32(adler32(0, Z_NULL, 0), data.data(), static_cast<uInt>(size))));
}

} // namespace

std::vector<std::uint8_t> writePng(const PixelRows& rows) {
    if (rows.width <= 0 || rows.height <= 0) {
        return {};
    }
    const bool opaque = allOpaque(rows);
    const std::size_t channels = opaque ? 3 : 4;
    const std::size_t rowBytes = static_cast<std::size_t>(rows.width) * channels;
    const std::size_t lineBytes = rowBytes + 1;
    const auto height = static_cast<std::size_t>(rows.height);

    // The rows as PNG samples, each after its filter byte.
    if (lineBytes * height > std::numeric_limits<uInt>::max() / 8) {
        return {};
    }
    std::vector<std::uint8_t> raw(lineBytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint32_t* in = rows.pixels + y * rows.stride;
        std::uint8_t* out = raw.data() + y * lineBytes;
        *out++ = kFilterUp;
        for (int x = 0; x < rows.width; ++x) {
            const std::uint32_t p = in[x];
            const std::uint32_t alpha = opaque ? 0xFFu : p >> 24;
            std::uint32_t r = (p >> 16) & 0xFFu;
            std::uint32_t g = (p >> 8) & 0xFFu;
            std::uint32_t b = p & 0xFFu;
            if (alpha == 0) {
                r = g = b = 0;
            } else if (alpha != 0xFFu) {
                r = unpremultiply(r, alpha);
                g = unpremultiply(g, alpha);
                b = unpremultiply(b, alpha);
            }
            *out++ = static_cast<std::uint8_t>(r);
            *out++ = static_cast<std::uint8_t>(g);
            *out++ = static_cast<std::uint8_t>(b);
            if (!opaque) {
                *out++ = static_cast<std::uint8_t>(alpha);
            }
        }
    }
    // Up filter, bottom row first so that each row still sees the unfiltered row above it; the
    // top row's "row above" is zeros, so it stays as it is.
    for (std::size_t y = height; y-- > 1;) {
        std::uint8_t* line = raw.data() + y * lineBytes + 1;
        const std::uint8_t* above = line - lineBytes;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            line[i] = static_cast<std::uint8_t>(line[i] - above[i]);
        }
    }

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::size_t ihdr = openChunk(png, "IHDR");
    putU32(png, static_cast<std::uint32_t>(rows.width));
    putU32(png, static_cast<std::uint32_t>(rows.height));
    png.insert(png.end(), {8, opaque ? kColourRgb : kColourRgba, 0, 0, 0});
    closeChunk(png, ihdr);

    const std::size_t idat = openChunk(png, "IDAT");
    png.reserve(png.size() + raw.size() / 8 * 9 + 64);
    deflateRuns(raw, channels, png);
    closeChunk(png, idat);
    closeChunk(png, openChunk(png, "IEND"));
    return png;
}

} // namespace quillora::qr::detail
