/*
 * Helpers for QR tests that turn pictures and PDF drawings into PNG bytes, read pixels back, and
 * run an external Python reader over QR texts. PNG bytes pass to and from cairo through two stream
 * callbacks: readChunk walks a Cursor over a byte span, and writeChunk appends to a Bytes vector.
 * drawingOnPaper goes through the PDF engine and poppler, while flattenOnWhite uses cairo alone;
 * both give PNG bytes that decodePng and pixel can inspect.
 */
#include "test_support.h"

#include "quillora/pdf/pdf.h"

#include <cstring>
#include <filesystem>

namespace quillora::qr::testing {

Bytes framePicture(const std::string& name) {
    return quillora::testing::readFile(std::filesystem::path(QUILLORA_PUBLIC_DIR) / name);
}

namespace {
// Read position over a borrowed span; pos only grows, and readChunk keeps it at or below
// bytes.size().
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};
cairo_status_t readChunk(void* closure, unsigned char* data, unsigned int length) {
    auto* c = static_cast<Cursor*>(closure);
    // The subtraction cannot wrap because pos never passes the size; a request longer than what
    // remains fails the whole decode instead of returning a short read.
    if (c->bytes.size() - c->pos < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, c->bytes.data() + c->pos, length);
    c->pos += length;
    return CAIRO_STATUS_SUCCESS;
}
cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    // Appends every chunk and always reports success, so the bytes end up as one contiguous PNG.
    static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

Bytes drawingOnPaper(const pdf::Drawing& drawing, int margin) {
    // Loaded on the first call and kept for every later one.
    static const pdf::Font font =
        pdf::Font::load(quillora::testing::readFile(std::filesystem::path(QUILLORA_PUBLIC_DIR) /
                                                    "IBMPlexSans-VariableFont_wdth,wght.ttf"))
            .value();
    pdf::Document doc;
    // The page is the drawing plus the margin on each side: a 100×50 drawing with margin 4 gives a
    // 108×58 page, and the padding places the drawing at (4, 4).
    doc.pageSize = {drawing.width + 2 * margin, drawing.height + 2 * margin};
    doc.page = pdf::Style().padding(margin).background("#fff");
    doc.content.push_back(
        pdf::Node::drawing(pdf::Style().width(drawing.width).height(drawing.height),
                           std::make_shared<const pdf::Drawing>(drawing)));
    // At 72 dpi one PDF point becomes one pixel.
    return quillora::testing::pdftoppm(pdf::renderPdf(doc, font).value(), 1, 72);
}

Bytes encodePng(cairo_surface_t* surface) {
    Bytes bytes;
    cairo_surface_write_to_png_stream(surface, writeChunk, &bytes);
    return bytes;
}

Surface decodePng(std::span<const std::uint8_t> png) {
    Cursor cursor{png};
    Surface s(cairo_image_surface_create_from_png_stream(readChunk, &cursor));
    // cairo reports a bad PNG through the surface's status, so the status is checked and an empty
    // Surface is returned instead.
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    return s;
}

std::uint32_t pixel(cairo_surface_t* surface, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(surface) +
        static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
    std::uint32_t v = 0;
    // Four native-endian bytes, which cairo's ARGB32 and RGB24 formats define as 0xAARRGGBB.
    std::memcpy(&v, row + 4 * x, 4);
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) {
        // The top byte of an RGB24 pixel is undefined, so it is forced to opaque.
        return v | 0xFF000000u;
    }
    const std::uint32_t a = v >> 24;
    if (a == 0) {
        return 0;
    }
    // Undoes premultiplication with rounding: channel 64 at alpha 128 gives (64·255 + 64) / 128 =
    // 128.
    const auto un = [a](std::uint32_t c) { return (c * 255 + a / 2) / a; };
    return (a << 24) | (un((v >> 16) & 0xFF) << 16) | (un((v >> 8) & 0xFF) << 8) | un(v & 0xFF);
}

Bytes flattenOnWhite(std::span<const std::uint8_t> png, int margin) {
    Surface in = decodePng(png);
    if (!in) {
        return {};
    }
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                           cairo_image_surface_get_width(in.get()) + 2 * margin,
                                           cairo_image_surface_get_height(in.get()) + 2 * margin));
    cairo_t* cr = cairo_create(out.get());
    // White is painted first and the picture composited over it at (margin, margin), so
    // transparent pixels come out white and the RGB24 result carries no alpha.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, in.get(), margin, margin);
    cairo_paint(cr);
    cairo_destroy(cr);
    return encodePng(out.get());
}

std::vector<nlohmann::json> readPayBySquare(const std::vector<std::string>& texts) {
    const quillora::testing::TempDir dir;
    std::string lines;
    for (const std::string& t : texts) {
        // The texts reach the script one per line, so a text holding a newline would be split in
        // two.
        lines += t + "\n";
    }
    const std::string output = quillora::testing::runToolChecked(
        {QUILLORA_PYTHON3, std::string(QUILLORA_QR_TEST_DIR) + "/decode_pay_by_square.py",
         dir.write("pay-by-square.txt", lines).string()});
    std::vector<nlohmann::json> out;
    std::size_t start = 0;
    // Each output line is parsed as one JSON value; a last line without a newline runs to the end,
    // and a trailing newline ends the loop without parsing an empty string.
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        out.push_back(nlohmann::json::parse(output.substr(start, end - start)));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return out;
}

} // namespace quillora::qr::testing
