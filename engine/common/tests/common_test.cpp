/*
 * Unit tests for the shared helpers: Result and Status, UTF-8 decoding, XML reduction, Base64 and
 * shortest decimal printing. Most tests are tables of named cases run under SCOPED_TRACE, so a
 * failing row reports its name.
 */
#include "quillora/common/base64.h"
#include "quillora/common/decimal.h"
#include "quillora/common/result.h"
#include "quillora/common/utf8.h"
#include "quillora/common/xml.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillora {
namespace {

// A Status says only "done" or why not; reading the error of a done one is a programmer error.
TEST(Result, StatusIsDoneOrAnError) {
    const Status done;
    EXPECT_TRUE(done.ok());
    EXPECT_THROW((void)done.error(), std::logic_error);
    // An Error converts implicitly to a Status; the braced fields fill message, cause and where in
    // that order.
    const Status failed = Error{"Cannot write the file", "disk full", "/tmp/a.pdf"};
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Cannot write the file");
    const Result<int> value = 5;
    EXPECT_EQ(value.value(), 5);
    // A temporary takes the rvalue value() overload, which checks in the same way.
    EXPECT_THROW((void)Result<int>(Error{"no"}).value(), std::logic_error);
}

TEST(Result, DescribeAddsWhereAndCauseWhenKnown) {
    const struct {
        Error error;
        std::string want;
    } cases[] = {
        {Error{"Bad file"}, "Bad file"},
        {Error{"Bad file", "truncated"}, "Bad file (truncated)"},
        {Error{"Bad file", {}, "word/document.xml"}, "Bad file [word/document.xml]"},
        {Error{"Bad file", "truncated", "byte 12"}, "Bad file [byte 12] (truncated)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.describe(), c.want);
}

TEST(Utf8, DecodesAndEncodesBack) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero byte, at which a plain literal would end; the text
    // holds one-, two-, three- and four-byte sequences.
    const std::string text = "aé€😀\0z"s;
    const std::u32string chars = utf8::decode(text);
    EXPECT_EQ(chars, (std::u32string{U'a', U'é', U'€', U'😀', U'\0', U'z'}));
    EXPECT_EQ(utf8::encode(chars), text);
}

// Each maximal ill-formed part is one U+FFFD; what follows it is read again from its first byte.
TEST(Utf8, IllFormedPartsBecomeOneReplacementEach) {
    struct Case {
        std::string name;
        std::string input;
        std::u32string want;
    };
    const char32_t r = utf8::kReplacement;
    // A lead whose next byte is outside its allowed range is a part on its own, so E0 80 AF gives
    // three replacements while the cut E2 82 gives one.
    const Case cases[] = {
        {"stray continuation bytes",
         "a\x80\xBF"
         "b",
         {U'a', r, r, U'b'}},
        {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF", {r, r, r, r}},
        {"sequence cut by a plain letter",
         "\xE2\x82"
         "a",
         {r, U'a'}},
        {"sequence cut by the end", "a\xF0\x9F\x98", {U'a', r}},
        {"lead byte followed by another lead", "\xC3\xC3\xA9", {r, U'é'}},
        {"overlong form", "\xE0\x80\xAF", {r, r, r}},
        {"surrogate", "\xED\xA0\x80", {r, r, r}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {r, r, r, r}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::decode(c.input), c.want);
        // Stepping with next() gives the same characters and always moves forward.
        std::u32string stepped;
        for (std::size_t at = 0; at < c.input.size();) {
            const std::size_t before = at;
            stepped.push_back(utf8::next(c.input, at));
            // Each step must advance, or a caller looping on next() would never end.
            ASSERT_GT(at, before);
        }
        EXPECT_EQ(stepped, c.want);
    }
}

// Exactly the XML 1.0 Char production survives: the controls and U+FFFE/U+FFFF go, ill-formed
// UTF-8 (an encoded surrogate among it) is read as utf8.h reads it, and the characters at the
// edges of the allowed ranges, other noncharacters included, stay.
TEST(Xml, TextIsReducedToWhatXmlCanCarry) {
    using namespace std::string_literals;
    struct Case {
        std::string name, input, want;
    };
    // \x0B and \x0C are dropped although they are whitespace elsewhere; \x7F is kept.
    const Case cases[] = {
        {"plain text with tab, line feed and carriage return", "a\tb\nc\rd \x7F",
         "a\tb\nc\rd \x7F"},
        {"C0 controls", "a\0b\x01\x08\x0B\x0C\x0E\x1F"s + "c", "abc"},
        {"U+FFFE and U+FFFF", "a\uFFFEb\uFFFFc", "abc"},
        {"encoded surrogate", "a\xED\xA0\x80"s + "b", "a\uFFFD\uFFFD\uFFFDb"},
        {"stray bytes", "\xFF"s + "x\x80", "\uFFFDx\uFFFD"},
        {"allowed edges and noncharacters", "\uD7FF\uE000\uFFFD\uFDD0\U0001FFFE\U0010FFFF",
         "\uD7FF\uE000\uFFFD\uFDD0\U0001FFFE\U0010FFFF"},
        {"letters of the documents", "Příliš žluťoučký kůň €", "Příliš žluťoučký kůň €"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutNonXmlCharacters(c.input), c.want);
    }
}

TEST(Base64, EncodesAndDecodesEveryPaddingLength) {
    const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x10, 0x83, 0xFA, 0x7E, 0x3F};
    // want[n] is the encoding of the first n bytes, so each padding length, none, one and two,
    // occurs more than once.
    const std::string want[] = {"",         "AA==",     "AP8=",     "AP8Q",
                                "AP8Qgw==", "AP8Qg/o=", "AP8Qg/p+", "AP8Qg/p+Pw=="};
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + static_cast<long>(n));
        EXPECT_EQ(encodeBase64(head), want[n]);
        EXPECT_EQ(decodeBase64(want[n]), head);
    }
}

TEST(Base64, DecodingIsStrict) {
    // Each row breaks one rule: a length that is not a multiple of four, '=' inside the body or
    // more than two of it, characters outside the standard alphabet such as - and _, or
    // surrounding whitespace.
    for (const char* text : {"A", "AAA", "AAAAA", "A*==", "AA=A",
                             "A===", "====", "AA==AA==", "AP8Q\n", " AP8Q", "AP-_", "AP8Q===="}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeBase64(text), std::nullopt);
    }
}

TEST(Decimal, ShortestWithoutExponent) {
    struct Case {
        std::string name;
        double input;
        std::string want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Negative zero prints "0" because value == 0 holds for -0.0 as well.
    const Case cases[] = {
        {"trailing zero dropped", 1234.5, "1234.5"},
        {"whole number", 100, "100"},
        {"zero", 0, "0"},
        {"negative zero", -0.0, "0"},
        {"negative", -12.34, "-12.34"},
        {"binary sum", 0.1 + 0.2, "0.30000000000000004"},
        {"huge", 1e21, "1000000000000000000000"},
        {"tiny", 1.5e-7, "0.00000015"},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {"NaN with the sign bit", -std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {"infinity", inf, "Infinity"},
        {"negative infinity", -inf, "-Infinity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortestDecimal(c.input), c.want);
    }
    // The extremes read back exactly, however many digits they take.
    for (double extreme :
         {std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::max()}) {
        const std::string text = shortestDecimal(extreme);
        double back = 0;
        // The text has no exponent, and from_chars must still read it back in full and to the same
        // value.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_TRUE(ec == std::errc{} && end == text.data() + text.size()) << text;
        EXPECT_EQ(back, extreme) << text;
    }
}

} // namespace
} // namespace quillora
