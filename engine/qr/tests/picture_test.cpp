/*
 * Tests the QR picture module by rendering symbols, framing them and turning the frames into PDF
 * drawings, then decoding the output again with cairo and scanning it with zbarimg. renderQrPng
 * makes a square PNG, and composeQrFrame or renderFramedQrPng lays that PNG over a frame picture
 * at a QrPlacement. The placement comes from the getPlacement callback in QrFrameOptions, whose
 * first field is the width of the transparent strip added on the right. decodeFramePicture must
 * run before renderFramedQrPng and renderFramedQrDrawing, and it also records which shipped
 * artwork a frame is. The drawing tests check that the PDF drawing matches the PNG in size, module
 * positions and frame pixels.
 */
#include "quillora/qr/picture.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace quillora::qr {
namespace {

using testing::Bytes;
using testing::pixel;

// Opaque black and opaque white as the 32-bit ARGB words that pixel returns, for whole-pixel
// comparisons.
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Each case checks the PNG size, the colour of the corner pixel and a round trip through a barcode
// scanner. The non-ASCII cases show that UTF-8 text scans back byte for byte.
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
        // The first argument is the text, then the square's side in pixels, then the quiet zone in
        // modules.
        const Result<Png> png = renderQrPng(c.text, c.width, c.quietZone);
        ASSERT_TRUE(png.ok()) << png.error().cause;
        const testing::Surface s = testing::decodePng(png.value());
        ASSERT_TRUE(s);
        EXPECT_EQ(cairo_image_surface_get_width(s.get()), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(s.get()), c.width);
        // With no quiet zone the corner module belongs to a finder pattern and is black; with one
        // module of quiet zone it is white.
        EXPECT_EQ(pixel(s.get(), 0, 0), c.wantCorner);
        // The picture is flattened onto white before scanning, so transparent pixels cannot read
        // as dark.
        EXPECT_EQ(testing::zbarimg(testing::flattenOnWhite(png.value(), 16)), c.text);
    }
}

// Failures come back as a Result error and not as a picture; only the start of the message is
// compared, since the encoder adds its own detail after the prefix.
TEST(QrPicture, TextThatCannotBeEncodedIsRefused) {
    struct Case {
        std::string name, input, want;
    };
    // 3000 bytes of 0x7f cannot use a compact mode, so they need byte mode and go past the largest
    // symbol.
    const Case cases[] = {
        {"NUL would cut the text short", std::string("SPD*1.0\0*AM:1", 13),
         "QR text contains a NUL character"},
        {"beyond version 40", std::string(3000, '\x7f'), "QR encoding failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Png> r = renderQrPng(c.input, 200, 1);
        ASSERT_FALSE(r.ok());
        // rfind with a start position of 0 can match only at the start, so comparing the result
        // with 0 tests whether the message begins with want.
        EXPECT_EQ(r.error().message.rfind(c.want, 0), 0u) << r.error().message;
    }
}

TEST(QrPicture, ProportionalPlacement) {
    struct Case {
        std::string name;
        int width, height;
        QrPlacement want;
    };
    // Each expected x centres the square across the width. For example, (528 − 359) / 2 = 84.5,
    // (100 − 76) / 2 = 12 and (400 − 68) / 2 = 166. The shorter side limits the size.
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

// The frame is 256 by 300 pixels, so a strip of 20 makes the result 276 wide. The QR is placed at
// 30,30 with side 194, which is its own rendered size, so its pixels must come through without
// scaling.
TEST(QrPicture, PayBySquareFrameGetsTheQrUnscaledAndATransparentStrip) {
    const Bytes frame = testing::framePicture("paybysquareframe.png");
    const Png qr = renderQrPng("0004G00DLUQ5V3N2", 194, 0).value();
    // A fixed placement that ignores the frame size, matching the shipped PAY by square artwork.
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
            // The QR covers columns and rows 30 to 223, which is 30 + 194 exclusive.
            const bool inQr = x >= 30 && x < 224 && y >= 30 && y < 224;
            // Columns 256 and beyond are the added strip and must be fully transparent (0). Inside
            // the square the QR pixel is shifted back by the 30-pixel offset, and elsewhere the
            // frame pixel is kept exactly.
            const std::uint32_t want = x >= 256 ? 0u
                                       : inQr   ? pixel(q.get(), x - 30, y - 30)
                                                : pixel(f.get(), x, y);
            differences += pixel(out.get(), x, y) != want ? 1 : 0;
        }
    }
    EXPECT_EQ(differences, 0);
}

// A 200-pixel QR is drawn at 359 pixels from x = 84.5, so it is scaled up and both its left and
// right edges fall in the middle of a pixel.
TEST(QrPicture, OutlineFrameGetsTheQrEnlargedFromHalfAPixel) {
    for (const char* name : {"qrplatba.png", "qrpayment.png"}) {
        SCOPED_TRACE(name);
        const Bytes frame = testing::framePicture(name);
        const Png qr = renderQrPng("SPD*1.0*ACC:CZ6508000000192000145399", 200, 1).value();
        // The strip width is 0, so the output stays the frame's 528 by 528.
        const Result<Png> composed = composeQrFrame(qr, frame, {0, proportionalQrPlacement});
        ASSERT_TRUE(composed.ok()) << composed.error().cause;
        const testing::Surface out = testing::decodePng(composed.value());
        const testing::Surface f = testing::decodePng(frame);
        ASSERT_EQ(cairo_image_surface_get_width(out.get()), 528);
        ASSERT_EQ(cairo_image_surface_get_height(out.get()), 528);
        int differences = 0;
        for (int y = 0; y < 528; ++y) {
            for (int x = 0; x < 528; ++x) {
                // The checked area is widened to whole pixels around 84.5 to 443.5 horizontally
                // and 63 to 422 vertically, because pixels cut by an edge are blended.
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
        // The right edge at 443.5 also cuts its pixel in half, so it must have the same alpha as
        // the left edge.
        EXPECT_EQ(pixel(out.get(), 443, 200) >> 24, edge);
        EXPECT_EQ(testing::zbarimg(testing::flattenOnWhite(composed.value())),
                  "SPD*1.0*ACC:CZ6508000000192000145399");
    }
}

// A transparent PNG of the given size, small however many pixels it has.
Bytes blankPng(int width, int height) {
    // A new cairo image surface starts out cleared to fully transparent, so the PNG compresses to
    // a few bytes even at 4097 pixels.
    const testing::Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    return testing::encodePng(s.get());
}

// Each unreadable input must stop the composition with a message that names which of the two
// pictures failed.
TEST(QrPicture, UnreadablePicturesEndTheComposition) {
    const Bytes frame = testing::framePicture("qrplatba.png");
    const Png qr = renderQrPng("x", 200, 1).value();
    // Half a valid PNG: the header reads correctly but the data ends early.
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
        // The whole message is compared here, not just its start.
        EXPECT_EQ(r.error().message, c.want);
    }
}

// Every pixel of the frame comes through the composition unchanged, however little its rows
// repeat: noise with every kind of alpha, long runs, and an opaque picture (written as RGB).
TEST(QrPicture, CompositionKeepsEveryFramePixel) {
    // The frame is 67 by 41 pseudo-random pixels, so almost no rows repeat, and a QR of only 21
    // pixels is rendered with no placement function; every frame pixel must come out unchanged.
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
        // A fixed seed makes the noise the same on every run.
        std::uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // A linear congruential step; its top 24 bits give the colour and its top byte
                // gives the alpha.
                seed = seed * 1664525u + 1013904223u;
                std::uint32_t p = seed >> 8;
                // Rows 10 to 29 keep the colour of their first pixel (runs across whole rows),
                // rows 30 on are one repeated row.
                if (y >= 10 && y < 30 && x > 0) {
                    std::memcpy(&p, data + y * stride, 4);
                } else if (y > 30) {
                    std::memcpy(&p, data + 30 * stride + x * 4, 4);
                } else {
                    // In the translucent case about one pixel in four (top byte divisible by 4) is
                    // fully transparent, and the rest use the top byte as alpha.
                    const std::uint32_t alpha = c.opaque                ? 255u
                                                : (seed >> 24) % 4 == 0 ? 0u
                                                                        : seed >> 24;
                    // Cairo ARGB32 stores premultiplied colour, so each channel is scaled by alpha
                    // / 255 to stay at or below alpha. For example, alpha 128 turns a channel of
                    // 200 into 200 × 128 / 255 = 100.
                    const auto scaled = [&](std::uint32_t v) { return v * alpha / 255; };
                    p = alpha << 24 | scaled((p >> 16) & 255) << 16 | scaled((p >> 8) & 255) << 8 |
                        scaled(p & 255);
                }
                std::memcpy(data + y * stride + x * 4, &p, 4);
            }
        }
        // Cairo has to be told the pixels were written directly before it encodes the surface.
        cairo_surface_mark_dirty(source.get());
        const Bytes framePng = testing::encodePng(source.get());

        const Result<FramePicture> frame = decodeFramePicture(framePng);
        ASSERT_TRUE(frame.ok()) << frame.error().cause;
        // The options give only the strip width; the placement function is left empty.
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
                // Frame columns must match the input exactly, and the added strip must be 0.
                const std::uint32_t want = x < kWidth ? pixel(in.get(), x, y) : 0u;
                differences += pixel(out.get(), x, y) != want ? 1 : 0;
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

// The builders place the QR by fixed geometry: the committed artwork must keep those areas clear.
TEST(QrPicture, FramePicturesLeaveTheQrAreaTransparent) {
    // Any pixel other than 0 inside the rectangle counts as painted, even if nearly transparent,
    // because a premultiplied 0 is the only fully transparent value.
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

namespace pictures {

// A frame picture's pixels written back as PNG with one pixel changed: the same picture to the
// eye, but no longer the shipped artwork.
Bytes withOnePixelChanged(const Bytes& png) {
    // The picture's pixels are copied, so the decoded frame is not touched.
    const FramePicture frame = decodeFramePicture(png).value();
    std::vector<std::uint32_t> pixels = frame.pixels;
    // Flips the lowest bit of the alpha and blue bytes of the first pixel, so the PNG bytes change
    // while the picture looks the same.
    pixels[0] ^= 0x01000001u;
    // The surface borrows the vector's memory and does not copy it; the vector must outlive s,
    // which it does because the PNG is encoded before return. For ARGB32 a stride of width × 4 is
    // a whole number of 32-bit pixels per row.
    const testing::Surface s(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, frame.width,
        frame.height, frame.width * 4));
    return testing::encodePng(s.get());
}

// Pixels that differ by more than a quarter of the range in some channel.
bool differ(std::uint32_t a, std::uint32_t b) {
    // Walks the four bytes of the ARGB word, including alpha.
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF);
        const int y = static_cast<int>((b >> shift) & 0xFF);
        // 64 is a quarter of 256, so only clear differences count and smoothing noise does not.
        if (std::abs(x - y) > 64)
            return true;
    }
    return false;
}

} // namespace pictures

// The drawing the PDF takes must show what the PNG picture shows: the frame (as vectors for the
// shipped artwork, as pixels for any other picture), and the same modules at the same places.
TEST(QrPicture, DrawingShowsWhatThePictureShows) {
    struct Case {
        std::string name;
        Bytes framePng;
        FrameArtwork wantArtwork;
        std::string text;
        int width, quietZone;
        QrFrameOptions options;
    };
    // The same two placements as the PNG tests: a fixed square with a 20-pixel strip, and the
    // proportional outline placement with no strip.
    const QrFrameOptions payBySquare{20, [](int, int) { return QrPlacement{30, 30, 194, 194}; }};
    const QrFrameOptions outline{0, proportionalQrPlacement};
    const std::string spd = "SPD*1.0*ACC:CZ6508000000192000145399*AM:1234.50*CC:CZK";
    // The three shipped frames should be recognised as their artwork, while the copy with one
    // changed pixel should be classed as Other.
    const Case cases[] = {
        {"PAY by square", testing::framePicture("paybysquareframe.png"), FrameArtwork::PayBySquare,
         "0004G00DLUQ5V3N2KV0T1ASOBMDOS", 194, 0, payBySquare},
        {"QR Platba", testing::framePicture("qrplatba.png"), FrameArtwork::QrPlatba, spd, 200, 1,
         outline},
        {"QR Payment", testing::framePicture("qrpayment.png"), FrameArtwork::QrPayment,
         "BCD\n002\n1\nSCT\nTATRSKBX\nŠťastný Ødegård\nSK3112000000198742637541", 200, 1, outline},
        {"another frame picture",
         pictures::withOnePixelChanged(testing::framePicture("paybysquareframe.png")),
         FrameArtwork::Other, "0004G00DLUQ5V3N2KV0T1ASOBMDOS", 194, 0, payBySquare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FramePicture frame = decodeFramePicture(c.framePng).value();
        // decodeFramePicture itself classifies the artwork, which decides whether the drawing uses
        // vectors or a raster.
        EXPECT_EQ(frame.artwork, c.wantArtwork);
        const Png png = renderFramedQrPng(c.text, c.width, c.quietZone, frame, c.options).value();
        const Result<pdf::Drawing> drawn =
            renderFramedQrDrawing(c.text, c.width, c.quietZone, frame, c.options);
        ASSERT_TRUE(drawn.ok()) << drawn.error().cause;
        const pdf::Drawing& drawing = drawn.value();
        const testing::Surface picture = testing::decodePng(png);
        const int width = cairo_image_surface_get_width(picture.get());
        const int height = cairo_image_surface_get_height(picture.get());
        EXPECT_EQ(drawing.width, width);
        EXPECT_EQ(drawing.height, height);

        int rasters = 0;
        const pdf::CellMask* modules = nullptr;
        for (const auto& part : drawing.parts) {
            // The only raster allowed is the frame when it is not shipped artwork; shipped frames
            // must be pure vectors.
            rasters += std::holds_alternative<pdf::Raster>(part) ? 1 : 0;
            // If the drawing holds more than one cell mask, the last one is taken as the modules.
            if (const auto* mask = std::get_if<pdf::CellMask>(&part))
                modules = mask;
        }
        EXPECT_EQ(rasters, c.wantArtwork == FrameArtwork::Other ? 1 : 0);
        ASSERT_NE(modules, nullptr);
        // Each module where the picture has it: its centre is black in the picture exactly when
        // the drawing marks it.
        const QrPlacement place = c.options.getPlacement(frame.width, frame.height);
        EXPECT_EQ(modules->x, place.x);
        EXPECT_EQ(modules->y, place.y);
        EXPECT_EQ(modules->width, place.width);
        EXPECT_EQ(modules->height, place.height);
        int wrongModules = 0;
        for (int r = 0; r < modules->rows; ++r) {
            for (int col = 0; col < modules->columns; ++col) {
                // Modules are square, so the same cell size serves both axes; the sample point is
                // each module's centre, which is safe from edge blending.
                const double cell = place.width / modules->columns;
                const int x = static_cast<int>(place.x + (col + 0.5) * cell);
                const int y = static_cast<int>(place.y + (r + 0.5) * cell);
                // Only the colour bits are compared; black is 0 and white 0xFFFFFF, so 0x808080
                // splits them.
                const bool dark = (pixel(picture.get(), x, y) & 0xFFFFFF) < 0x808080;
                const bool marked =
                    modules->cells[static_cast<std::size_t>(r) * modules->columns + col] != 0;
                wrongModules += dark != marked ? 1 : 0;
            }
        }
        EXPECT_EQ(wrongModules, 0);

        // Printed, it scans to the text, and outside the QR square it matches the picture on
        // paper but for the smoothing and rounding of edges.
        EXPECT_EQ(testing::zbarimg(testing::drawingOnPaper(drawing, 16)), c.text);
        const testing::Surface printed = testing::decodePng(testing::drawingOnPaper(drawing));
        const testing::Surface paper = testing::decodePng(testing::flattenOnWhite(png));
        ASSERT_EQ(cairo_image_surface_get_width(printed.get()), width);
        ASSERT_EQ(cairo_image_surface_get_height(printed.get()), height);
        int framePixels = 0;
        int different = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Pixels in the QR square plus a one-pixel border are skipped, since the edges of
                // the scaled QR blend there.
                if (x >= place.x - 1 && x <= place.x + place.width && y >= place.y - 1 &&
                    y <= place.y + place.height) {
                    continue;
                }
                ++framePixels;
                // Unlike every pixel around it on paper: edges may land a pixel apart.
                bool matched = false;
                for (int dy = -1; dy <= 1 && !matched; ++dy) {
                    for (int dx = -1; dx <= 1 && !matched; ++dx) {
                        // Neighbours are clamped to the picture, so edge pixels compare against
                        // themselves and not beyond.
                        const int px = std::clamp(x + dx, 0, width - 1);
                        const int py = std::clamp(y + dy, 0, height - 1);
                        matched = !pictures::differ(pixel(printed.get(), x, y),
                                                    pixel(paper.get(), px, py));
                    }
                }
                different += matched ? 0 : 1;
            }
        }
        // Below 1% of the frame pixels may differ beyond neighbour tolerance; the message shows
        // the counts.
        EXPECT_LT(different, framePixels / 100) << different << " of " << framePixels;
    }
}

// The drawing path must refuse the same inputs as the PNG path with the same message prefixes,
// including an empty FramePicture, which is reported like a frame that failed to load.
TEST(QrPicture, DrawingFailsAsThePictureDoes) {
    const FramePicture frame =
        decodeFramePicture(testing::framePicture("paybysquareframe.png")).value();
    struct Case {
        std::string name, text;
        FramePicture frame;
        std::string want;
    };
    const Case cases[] = {
        {"NUL in the text", std::string("AB\0C", 4), frame, "QR text contains a NUL character"},
        {"text beyond version 40", std::string(3000, '\x7f'), frame, "QR encoding failed: "},
        {"no frame", "0004G00DLUQ5V3N2", FramePicture{}, "Failed to load frame image"},
    };
    const QrFrameOptions options{20, [](int, int) { return QrPlacement{30, 30, 194, 194}; }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<pdf::Drawing> drawn = renderFramedQrDrawing(c.text, 194, 0, c.frame, options);
        ASSERT_FALSE(drawn.ok());
        // Only the start of the message is compared, so the encoder's detail after the prefix can
        // vary.
        EXPECT_EQ(drawn.error().message.rfind(c.want, 0), 0u) << drawn.error().message;
    }
}

} // namespace
} // namespace quillora::qr
