/*
 * Lets a PDF drawing replace a shipped frame picture with vector artwork. recogniseFrame
 * identifies the picture by a 64-bit FNV-1a fingerprint of its size and pixels, and
 * addFrameArtwork appends the matching shapes, in the picture's pixel coordinates, to a
 * pdf::Drawing. Captions are precomputed outline runs from frame_captions.inc, replayed as paths.
 * The PAY by square frame adds an open blue outline and a badge, while the other two share a thin
 * ink outline. A changed picture gets another fingerprint and becomes Other.
 */
#include "frame_art.h"

#include <cstddef>
#include <numbers>
#include <string_view>
#include <vector>

namespace quillora::qr::detail {

namespace {

struct CaptionColor {
    std::uint8_t r, g, b;
};

// One caption run: its colour and its outline as operators (M, L, C, Z) with their points.
struct CaptionRun {
    CaptionColor color;
    std::string_view ops;
    // The ops consume these in order: two values for M and L, six for C, none for Z.
    std::vector<float> points;
};

#include "frame_captions.inc"

constexpr pdf::Color kBlue{107, 163, 212};
constexpr pdf::Color kInk{34, 34, 34};
constexpr pdf::Color kWhite{255, 255, 255};
constexpr double kPi = std::numbers::pi;

// The fingerprints of the shipped pictures' pixels (FNV-1a over the size and the pixels): the
// vectors below stand for a picture only while it is exactly the one they were drawn with.
constexpr std::uint64_t kPayBySquarePixels = 0x4f9b7fb93ce3fd23ULL;
constexpr std::uint64_t kQrPlatbaPixels = 0xdc10bead21a7e29fULL;
constexpr std::uint64_t kQrPaymentPixels = 0x1b01ae068db41f93ULL;

// Each 32-bit value is mixed byte by byte, least significant first, so the hash does not depend on
// the machine's byte order. Width and height go in first, so the same pixel run in a different
// shape hashes differently.
std::uint64_t fingerprint(int width, int height, std::span<const std::uint32_t> pixels) {
    std::uint64_t hash = 14695981039346656037ULL;
    const auto mix = [&hash](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (value >> (8 * i)) & 0xffU;
            hash *= 1099511628211ULL;
        }
    };
    mix(static_cast<std::uint32_t>(width));
    mix(static_cast<std::uint32_t>(height));
    for (const std::uint32_t p : pixels)
        mix(p);
    return hash;
}

// A filled shape with 0 as its third field, where addPayBySquare's outline passes its line width
// kLine instead.
void fill(pdf::Drawing& drawing, pdf::Color color, pdf::Path path) {
    drawing.parts.emplace_back(pdf::Shape{color, std::move(path), 0});
}

// Four quarter arcs, starting just left of the top-right corner, with angles running from -π/2 to
// 3π/2 through the corners in that order; r should be at most half of w and h.
pdf::Path roundedRect(double x, double y, double w, double h, double r) {
    pdf::Path p;
    p.moveTo(x + w - r, y)
        .arc(x + w - r, y + r, r, -kPi / 2, 0)
        .arc(x + w - r, y + h - r, r, 0, kPi / 2)
        .arc(x + r, y + h - r, r, kPi / 2, kPi)
        .arc(x + r, y + r, r, kPi, 3 * kPi / 2)
        .close();
    return p;
}

// The ops must match the points exactly, and any op other than M, L or C closes the subpath. Each
// run becomes one filled shape in its own colour.
void addCaption(std::span<const CaptionRun> runs, pdf::Drawing& drawing) {
    for (const CaptionRun& run : runs) {
        pdf::Path path;
        std::size_t i = 0;
        const auto& v = run.points;
        for (const char op : run.ops) {
            switch (op) {
            case 'M':
                path.moveTo(v[i], v[i + 1]);
                i += 2;
                break;
            case 'L':
                path.lineTo(v[i], v[i + 1]);
                i += 2;
                break;
            case 'C':
                path.curveTo(v[i], v[i + 1], v[i + 2], v[i + 3], v[i + 4], v[i + 5]);
                i += 6;
                break;
            default:
                path.close();
                break;
            }
        }
        fill(drawing, pdf::Color{run.color.r, run.color.g, run.color.b}, std::move(path));
    }
}

// kInset puts the centre of the 4 px stroke 2 px inside the edge, so the whole line stays on the
// canvas (kRight is 254). The outline is open: it starts at x 190 on the bottom edge, runs round
// the left, top and right sides and stops at y 223, leaving the bottom-right gap where the badge
// is filled next.
void addPayBySquare(pdf::Drawing& drawing) {
    constexpr double kLine = 4;
    constexpr double kRadius = 14;
    constexpr double kInset = kLine / 2;
    constexpr double kBottom = 253;
    constexpr double kRight = 256 - kInset;
    pdf::Path outline;
    outline.moveTo(190, kBottom)
        .lineTo(kInset + kRadius, kBottom)
        .arc(kInset + kRadius, kBottom - kRadius, kRadius, kPi / 2, kPi)
        .lineTo(kInset, kInset + kRadius)
        .arc(kInset + kRadius, kInset + kRadius, kRadius, kPi, 3 * kPi / 2)
        .lineTo(kRight - kRadius, kInset)
        .arc(kRight - kRadius, kInset + kRadius, kRadius, 3 * kPi / 2, 2 * kPi)
        .lineTo(kRight, 223);
    drawing.parts.emplace_back(pdf::Shape{kBlue, std::move(outline), kLine});

    // The fills are painted in order, so the white card must come after the blue square and the
    // blue card details after the card.
    fill(drawing, kBlue, roundedRect(203, 236, 53, 53, 9));
    fill(drawing, kBlue, pdf::Path().moveTo(212, 286).lineTo(230, 286).lineTo(214, 300).close());

    constexpr double kCardX = 211.5, kCardY = 249.5, kCardW = 37, kCardH = 26;
    fill(drawing, kWhite, roundedRect(kCardX, kCardY, kCardW, kCardH, 3.5));
    pdf::Path card = roundedRect(kCardX + 5, kCardY + 14, 8, 6, 1.5);
    card.rect(kCardX, kCardY + 5, kCardW, 5).rect(kCardX + 20, kCardY + 16, 12, 2);
    fill(drawing, kBlue, std::move(card));

    addCaption(kPayBySquareCaption, drawing);
}

// Five 1 px rectangles: the top, left and right sides, and two bottom pieces that leave a gap from
// x 78 to x 294 for the caption drawn afterwards.
void addOutline(std::span<const CaptionRun> caption, pdf::Drawing& drawing) {
    pdf::Path lines;
    lines.rect(44, 44, 440, 1)
        .rect(44, 44, 1, 440)
        .rect(483, 44, 1, 440)
        .rect(44, 483, 34, 1)
        .rect(294, 483, 190, 1);
    fill(drawing, kInk, std::move(lines));
    addCaption(caption, drawing);
}

} // namespace

// Fingerprints must be equal, so any other picture, including a scaled or recoloured copy of a
// shipped one, is Other.
FrameArtwork recogniseFrame(int width, int height, std::span<const std::uint32_t> pixels) {
    const std::uint64_t hash = fingerprint(width, height, pixels);
    if (hash == kPayBySquarePixels)
        return FrameArtwork::PayBySquare;
    if (hash == kQrPlatbaPixels)
        return FrameArtwork::QrPlatba;
    if (hash == kQrPaymentPixels)
        return FrameArtwork::QrPayment;
    return FrameArtwork::Other;
}

void addFrameArtwork(FrameArtwork artwork, pdf::Drawing& drawing) {
    switch (artwork) {
    case FrameArtwork::PayBySquare:
        addPayBySquare(drawing);
        break;
    case FrameArtwork::QrPlatba:
        addOutline(kQrPlatbaCaption, drawing);
        break;
    case FrameArtwork::QrPayment:
        addOutline(kQrPaymentCaption, drawing);
        break;
    case FrameArtwork::Other:
        break;
    }
}

} // namespace quillora::qr::detail
