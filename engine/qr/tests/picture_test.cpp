#include "quillora/qr/picture.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quillora::qr {
namespace {

using testing::Bytes;
using testing::pixel;

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

TEST(QrPicture, SymbolFillsTheWidthAndScansBack) {
    struct Case {
        std::string name;
        std::string text;
        int width, quietZone;
        std::uint32_t wantCorner; // top left pixel: the finder pattern, or the quiet zone
    };
    const Case cases[] = {
        {"PAY by square size without quiet zone", "0004G00DLUQ5V3N2", 194, 0, kBlack},
        {"outline size with one module of quiet zone", "SPD*1.0*ACC:CZ6508000000192000145399", 200,
         1, kWhite},
        {"UTF-8 text in byte mode", "BCD\n001\n1\nSCT\nTATRSKBX\nŠťastný Ødegård\nžluťoučký kůň",
         200, 1, kWhite},
        {"long text, modules smaller than two pixels", std::string(400, 'Q') + "ž", 200, 1, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Png> png = renderQrPng(c.text, c.width, c.quietZone);
        ASSERT_TRUE(png.ok()) << png.error().cause;
        const testing::Surface s = testing::decodePng(png.value());
        ASSERT_TRUE(s);
        EXPECT_EQ(cairo_image_surface_get_width(s.get()), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(s.get()), c.width);
        EXPECT_EQ(pixel(s.get(), 0, 0), c.wantCorner);
        EXPECT_EQ(testing::zbarimg(testing::flattenOnWhite(png.value(), 16)), c.text);
    }
}

TEST(QrPicture, TextThatCannotBeEncodedIsRefused) {
    struct Case {
        std::string name, input, want;
    };
    const Case cases[] = {
        {"NUL would cut the text short", std::string("SPD*1.0\0*AM:1", 13),
         "QR text contains a NUL character"},
        {"beyond version 40", std::string(3000, '\x7f'), "QR encoding failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Png> r = renderQrPng(c.input, 200, 1);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message.rfind(c.want, 0), 0u) << r.error().message;
    }
}

TEST(QrPicture, ProportionalPlacement) {
    struct Case {
        std::string name;
        int width, height;
        QrPlacement want;
    };
    const Case cases[] = {
        {"outline frames: half-pixel x", 528, 528, {84.5, 63, 359, 359}},
        {"taller than wide: the width limits", 100, 400, {12, 48, 76, 76}},
        {"wider than tall: the height limits", 400, 100, {166, 12, 68, 68}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QrPlacement p = proportionalQrPlacement(c.width, c.height);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
        EXPECT_EQ(p.width, c.want.width);
        EXPECT_EQ(p.height, c.want.height);
    }
}

TEST(QrPicture, PayBySquareFrameGetsTheQrUnscaledAndATransparentStrip) {
    const Bytes frame = testing::framePicture("paybysquareframe.png");
    const Png qr = renderQrPng("0004G00DLUQ5V3N2", 194, 0).value();
    const QrFrameOptions options{20, [](int, int) { return QrPlacement{30, 30, 194, 194}; }};
    const Result<Png> composed = composeQrFrame(qr, frame, options);
    ASSERT_TRUE(composed.ok()) << composed.error().cause;

    const testing::Surface out = testing::decodePng(composed.value());
    const testing::Surface f = testing::decodePng(frame);
    const testing::Surface q = testing::decodePng(qr);
    ASSERT_EQ(cairo_image_surface_get_width(out.get()), 276);
    ASSERT_EQ(cairo_image_surface_get_height(out.get()), 300);
    int differences = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 276; ++x) {
            const bool inQr = x >= 30 && x < 224 && y >= 30 && y < 224;
            const std::uint32_t want = x >= 256 ? 0u
                                       : inQr   ? pixel(q.get(), x - 30, y - 30)
                                                : pixel(f.get(), x, y);
            differences += pixel(out.get(), x, y) != want ? 1 : 0;
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(QrPicture, OutlineFrameGetsTheQrEnlargedFromHalfAPixel) {
    for (const char* name : {"qrplatba.png", "qrpayment.png"}) {
        SCOPED_TRACE(name);
        const Bytes frame = testing::framePicture(name);
        const Png qr = renderQrPng("SPD*1.0*ACC:CZ6508000000192000145399", 200, 1).value();
        const Result<Png> composed = composeQrFrame(qr, frame, {0, proportionalQrPlacement});
        ASSERT_TRUE(composed.ok()) << composed.error().cause;
        const testing::Surface out = testing::decodePng(composed.value());
        const testing::Surface f = testing::decodePng(frame);
        ASSERT_EQ(cairo_image_surface_get_width(out.get()), 528);
        ASSERT_EQ(cairo_image_surface_get_height(out.get()), 528);
        int differences = 0;
        for (int y = 0; y < 528; ++y) {
            for (int x = 0; x < 528; ++x) {
                const bool nearQr = x >= 84 && x < 444 && y >= 63 && y < 422;
                if (!nearQr && pixel(out.get(), x, y) != pixel(f.get(), x, y)) {
                    ++differences;
                }
            }
        }
        EXPECT_EQ(differences, 0) << "frame changed outside the QR square";
        // Column 84 is half covered by the white quiet zone, column 85 fully.
        const std::uint32_t edge = pixel(out.get(), 84, 200) >> 24;
        EXPECT_GT(edge, 100u);
        EXPECT_LT(edge, 155u);
        EXPECT_EQ(pixel(out.get(), 85, 200), kWhite);
        EXPECT_EQ(pixel(out.get(), 443, 200) >> 24, edge);
        EXPECT_EQ(testing::zbarimg(testing::flattenOnWhite(composed.value())),
                  "SPD*1.0*ACC:CZ6508000000192000145399");
    }
}

// A transparent PNG of the given size, small however many pixels it has.
Bytes blankPng(int width, int height) {
    const testing::Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    return testing::encodePng(s.get());
}

TEST(QrPicture, UnreadablePicturesEndTheComposition) {
    const Bytes frame = testing::framePicture("qrplatba.png");
    const Png qr = renderQrPng("x", 200, 1).value();
    const Bytes truncated(frame.begin(),
                          frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2));
    struct Case {
        std::string name;
        Bytes qr, frame;
        std::string want;
    };
    const Case cases[] = {
        {"frame missing", qr, {}, "Failed to load frame image"},
        {"frame cut short", qr, truncated, "Failed to load frame image"},
        {"QR picture not a PNG", Bytes{'G', 'I', 'F', '8'}, frame, "Failed to load QR code image"},
        // Refused by their header before decoding, as the PDF renderer refuses them.
        {"frame wider than 4096 pixels", qr, blankPng(4097, 1), "Failed to load frame image"},
        {"QR picture taller than 4096 pixels", blankPng(1, 4097), frame,
         "Failed to load QR code image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Png> r = composeQrFrame(c.qr, c.frame, {0, proportionalQrPlacement});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.want);
    }
}

// Every pixel of the frame comes through the composition unchanged, however little its rows
// repeat: noise with every kind of alpha, long runs, and an opaque picture (written as RGB).
TEST(QrPicture, CompositionKeepsEveryFramePixel) {
    struct Case {
        std::string name;
        bool opaque;
        int strip; // transparent columns added on the right
    };
    const Case cases[] = {
        {"translucent noise and runs", false, 3},
        {"opaque noise and runs, written without alpha", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kWidth = 67;
        constexpr int kHeight = 41;
        const testing::Surface source(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
        unsigned char* data = cairo_image_surface_get_data(source.get());
        const int stride = cairo_image_surface_get_stride(source.get());
        std::uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                std::uint32_t p = seed >> 8;
                // Rows 10 to 29 keep the colour of their first pixel (runs across whole rows),
                // rows 30 on are one repeated row.
                if (y >= 10 && y < 30 && x > 0) {
                    std::memcpy(&p, data + y * stride, 4);
                } else if (y > 30) {
                    std::memcpy(&p, data + 30 * stride + x * 4, 4);
                } else {
                    const std::uint32_t alpha = c.opaque                ? 255u
                                                : (seed >> 24) % 4 == 0 ? 0u
                                                                        : seed >> 24;
                    const auto scaled = [&](std::uint32_t v) { return v * alpha / 255; };
                    p = alpha << 24 | scaled((p >> 16) & 255) << 16 | scaled((p >> 8) & 255) << 8 |
                        scaled(p & 255);
                }
                std::memcpy(data + y * stride + x * 4, &p, 4);
            }
        }
        cairo_surface_mark_dirty(source.get());
        const Bytes framePng = testing::encodePng(source.get());

        const Result<FramePicture> frame = decodeFramePicture(framePng);
        ASSERT_TRUE(frame.ok()) << frame.error().cause;
        const Result<Png> composed = renderFramedQrPng("x", 21, 0, frame.value(), {c.strip, {}});
        ASSERT_TRUE(composed.ok()) << composed.error().cause;
        const testing::Surface out = testing::decodePng(composed.value());
        const testing::Surface in = testing::decodePng(framePng);
        ASSERT_TRUE(out);
        ASSERT_EQ(cairo_image_surface_get_width(out.get()), kWidth + c.strip);
        ASSERT_EQ(cairo_image_surface_get_height(out.get()), kHeight);
        int differences = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth + c.strip; ++x) {
                const std::uint32_t want = x < kWidth ? pixel(in.get(), x, y) : 0u;
                differences += pixel(out.get(), x, y) != want ? 1 : 0;
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

// The builders place the QR by fixed geometry: the committed artwork must keep those areas clear.
TEST(QrPicture, FramePicturesLeaveTheQrAreaTransparent) {
    struct Case {
        std::string name;
        int width, height;
        int left, top, right, bottom; // QR area, exclusive right and bottom
    };
    const Case cases[] = {
        {"paybysquareframe.png", 256, 300, 30, 30, 224, 224},
        {"qrplatba.png", 528, 528, 84, 63, 444, 422},
        {"qrpayment.png", 528, 528, 84, 63, 444, 422},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::Surface s = testing::decodePng(testing::framePicture(c.name));
        ASSERT_TRUE(s);
        EXPECT_EQ(cairo_image_surface_get_width(s.get()), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(s.get()), c.height);
        int painted = 0;
        for (int y = c.top; y < c.bottom; ++y) {
            for (int x = c.left; x < c.right; ++x) {
                painted += pixel(s.get(), x, y) != 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(painted, 0);
    }
}

} // namespace
} // namespace quillora::qr
