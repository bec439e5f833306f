/*
 * Tests inflateBounded on one generated text compressed as zlib, gzip and raw Deflate, checking
 * how each stream ends, how much output a limit lets through and how many input bytes were used.
 */
#include "quillora/common/inflate.h"

#include "quillora/testing/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quillora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using quillora::testing::deflated;

// Appends b to a copy of a, to build streams followed by trailing bytes or by a second member.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every case inflates to the start of one text of 200 KB, more than the first room the output
// gets, so the bound is checked across several rounds of zlib.
TEST(Inflate, EndsWholeTooLargeOrDamaged) {
    Bytes text;
    for (unsigned i = 0; text.size() < 200'000; ++i) {
        const std::string word = std::to_string(i * 7919 % 10007) + ' ';
        text.insert(text.end(), word.begin(), word.end());
    }
    const std::size_t size = text.size();
    const Bytes zlib = deflated(text, 15);
    const Bytes gzip = deflated(text, 31);
    const Bytes raw = deflated(text, -15);
    // Half a stream inflates only part of the text, so its output must be a strict prefix.
    const Bytes cut(zlib.begin(), zlib.begin() + static_cast<long>(zlib.size() / 2));
    Bytes badCheck = zlib;
    // Flipping a bit of the last byte spoils the trailing check while the data still inflates in
    // full, so the whole text comes out yet the end is Damaged.
    badCheck.back() ^= 1;
    const Bytes empty;
    const Bytes nothing = deflated(empty, 15);
    const Bytes oneByte = deflated(Bytes{'x'}, 15);

    using enum InflateEnd;
    using enum DeflateWrapper;
    struct Case {
        std::string name;
        Bytes data;
        DeflateWrapper wrapper;
        std::size_t limit;
        InflateEnd end;
        std::optional<std::size_t> size; // of the output, which is always the text's start
        // used is checked only where a row gives it.
        std::optional<std::size_t> used = std::nullopt;
    };
    // Limits at size and size - 1 test the edge: at size the stream ends Whole, one byte less ends
    // TooLarge with exactly the limit kept; TooLarge also wins over Damaged, since the size check
    // comes first.
    const Case cases[] = {
        {"zlib", zlib, Zlib, size, Whole, size, zlib.size()},
        {"gzip", gzip, Gzip, size, Whole, size, gzip.size()},
        {"raw Deflate", raw, Raw, size, Whole, size, raw.size()},
        {"zlib read as zlib or gzip", zlib, ZlibOrGzip, size, Whole, size},
        {"gzip read as zlib or gzip", gzip, ZlibOrGzip, size, Whole, size},
        {"exactly at the limit", zlib, Zlib, size, Whole, size},
        {"one byte over the limit", zlib, Zlib, size - 1, TooLarge, size - 1},
        {"far over the limit", zlib, Zlib, 1000, TooLarge, 1000},
        {"nothing inflated, limit 0", nothing, Zlib, 0, Whole, 0, nothing.size()},
        {"one byte, limit 0", oneByte, Zlib, 0, TooLarge, 0},
        {"bytes after the stream are left", zlib + Bytes{'%', '%', 'E', 'O', 'F'}, Zlib, size,
         Whole, size, zlib.size()},
        {"a second gzip member is left", gzip + gzip, Gzip, size, Whole, size, gzip.size()},
        {"truncated", cut, Zlib, size, Damaged, std::nullopt},
        {"truncated beyond the limit: too large first", cut, Zlib, 1000, TooLarge, 1000},
        {"empty, zlib", empty, Zlib, size, Damaged, 0},
        {"empty, raw", empty, Raw, size, Damaged, 0},
        {"a wrong check", badCheck, Zlib, size, Damaged, size},
        {"raw Deflate read as zlib", raw, Zlib, size, Damaged, 0},
        {"raw Deflate read as zlib or gzip", raw, ZlibOrGzip, size, Damaged, 0},
        {"zlib read as gzip", zlib, Gzip, size, Damaged, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Inflated got = inflateBounded(c.data, c.wrapper, c.limit);
        EXPECT_EQ(got.end, c.end);
        // Every result, a damaged one included, must be a prefix of the text.
        ASSERT_LE(got.bytes.size(), text.size());
        EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), text.begin()));
        if (c.size) {
            EXPECT_EQ(got.bytes.size(), *c.size);
        } else {
            // A truncated stream must stop short of the full text.
            EXPECT_LT(got.bytes.size(), size);
        }
        if (c.used) {
            EXPECT_EQ(got.used, *c.used);
        }
    }
}

} // namespace
} // namespace quillora
