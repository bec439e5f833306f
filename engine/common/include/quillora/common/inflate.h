#pragma once

// Deflate data inflated through zlib with a bound on what comes out, for data from files we did
// not write (a PDF's streams, a compressed SVG, a PNG's pixels), where a few kilobytes can stand
// for gigabytes. inflateBounded(data, wrapper, limit) reads one stream from the start of `data`
// and ends in one of three ways:
// - Whole: the stream ended and gave at most `limit` bytes (exactly `limit` is whole). What
//   follows the stream in `data` is left unread; `used` says where it starts, so that a caller
//   that reads gzip members one after another asks again from there.
// - TooLarge: the stream gives more than `limit` bytes; `bytes` holds its first `limit`. No more
//   than `limit` + 1 bytes are ever inflated.
// - Damaged: zlib cannot read the data, or the data ends before the stream does (empty data
//   included); `bytes` holds what came out before.
// Too large is told first: a stream that is damaged after its first `limit` bytes is too large.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillora {

// How the Deflate data is wrapped: with zlib's header and check, with gzip's, with either (told
// by the header), or not at all.
enum class DeflateWrapper { Zlib, Gzip, ZlibOrGzip, Raw };

enum class InflateEnd { Whole, TooLarge, Damaged };

struct Inflated {
    InflateEnd end = InflateEnd::Damaged;
    std::vector<std::uint8_t> bytes;
    // The bytes of `data` that the stream took, when it is whole.
    std::size_t used = 0;
};

Inflated inflateBounded(std::span<const std::uint8_t> data, DeflateWrapper wrapper,
                        std::size_t limit);

} // namespace quillora
