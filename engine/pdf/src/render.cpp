#include "quillora/pdf/render.h"

#include "layout_engine.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quillora::pdf {
namespace {

using detail::LayoutEngine;
using detail::LBox;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct OptionsDeleter {
    void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

struct MemoryReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<MemoryReader*>(closure);
    if (reader->bytes->size() - reader->at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// A rectangle with its corners rounded (radius 0 for a square corner).
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double topLeft,
                 double topRight, double bottomRight, double bottomLeft) {
    constexpr double kQuarter = 1.5707963267948966;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - topRight, y + topRight, topRight, -kQuarter, 0);
    cairo_arc(cr, x + w - bottomRight, y + h - bottomRight, bottomRight, 0, kQuarter);
    cairo_arc(cr, x + bottomLeft, y + h - bottomLeft, bottomLeft, kQuarter, 2 * kQuarter);
    cairo_arc(cr, x + topLeft, y + topLeft, topLeft, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
}

// ---- pictures ----------------------------------------------------------------------------------

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// cairo's rounding when it premultiplies a PNG's colours.
std::uint32_t multiplyAlpha(std::uint32_t alpha, std::uint32_t colour) {
    const std::uint32_t t = alpha * colour + 0x80;
    return (t + (t >> 8)) >> 8;
}

struct InflateDeleter {
    void operator()(z_stream* z) const { inflateEnd(z); }
};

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

// The picture exactly as cairo's PNG reader gives it (RGB24 for RGB, premultiplied ARGB32 for
// RGBA, the same rounding) for the plain 8-bit RGB and RGBA PNGs the payment pictures are, read
// in one pass without libpng's per-row work. Null for anything else, including a damaged file,
// which then goes to cairo's reader and its errors.
SurfacePtr decodePlainPng(const std::vector<std::uint8_t>& png) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr std::uint32_t kMaxSide = 4096; // larger ones are left to cairo
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0)
        return nullptr;
    std::size_t at = 8;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t channels = 0;
    std::vector<std::uint8_t> raw;
    z_stream z{};
    std::unique_ptr<z_stream, InflateDeleter> inflating;
    bool ended = false;
    bool streamEnded = false;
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
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
                bitDepth != 8 || (colourType != 2 && colourType != 6) || data[10] != 0 ||
                data[11] != 0 || data[12] != 0)
                return nullptr;
            channels = colourType == 6 ? 4 : 3;
            raw.resize((width * channels + 1) * std::size_t{height});
            if (inflateInit(&z) != Z_OK)
                return nullptr;
            inflating.reset(&z);
            z.next_out = raw.data();
            z.avail_out = static_cast<uInt>(raw.size());
        } else if (channels == 0) {
            return nullptr; // IHDR must come first
        } else if (name == "IDAT") {
            if (streamEnded)
                return nullptr;
            z.next_in = const_cast<std::uint8_t*>(data);
            z.avail_in = length;
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_STREAM_END)
                streamEnded = true;
            else if (status != Z_OK && !(status == Z_BUF_ERROR && length == 0))
                return nullptr;
        } else if (name == "IEND") {
            ended = true;
        } else if ((type[0] & 0x20) == 0 || name == "tRNS") {
            return nullptr; // a palette, a transparent colour or an unknown critical chunk
        }
        at += std::size_t{length} + 12;
    }
    if (!streamEnded || z.total_out != raw.size())
        return nullptr;
    inflating.reset();
    const std::size_t rowBytes = width * channels;
    if (!unfilterRows(raw, rowBytes, height, channels))
        return nullptr;

    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    SurfacePtr surface(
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

// A picture's pixels: the fast reader above, else cairo's.
SurfacePtr decodePng(const std::vector<std::uint8_t>* png) {
    if (png != nullptr) {
        if (SurfacePtr surface = decodePlainPng(*png))
            return surface;
    }
    MemoryReader reader{png, 0};
    return SurfacePtr(cairo_image_surface_create_from_png_stream(readBytes, &reader));
}

// ---- pages -------------------------------------------------------------------------------------

// Draws one page at a time. cairo's PDF writer spends most of its time per drawing call, so
// the painter batches: backgrounds and borders first (runs of one colour in one fill), then
// pictures, then all text (runs of one size and colour in one call). Text thus lies over every
// box of its page, which in a flow without overlaps is the painting order anyway.
class Painter {
public:
    Painter(cairo_t* cr, const LayoutEngine& engine,
            const std::map<const std::vector<std::uint8_t>*, SurfacePtr>& images)
        : m_cr(cr), m_engine(engine), m_font(engine.font()), m_images(images) {}

    void drawPage(int page, const std::vector<std::uint32_t>& boxes) {
        const StyleValues& pageStyle = m_engine.document().page.values();
        if (pageStyle.background) {
            fillRect(*pageStyle.background, 0, 0, m_engine.document().pageSize.width,
                     m_engine.document().pageSize.height);
        }
        for (const std::uint32_t i : boxes) {
            drawDecoration(*m_engine.boxes()[i].style, m_engine.pageRect(i, page));
        }
        flushFill();
        for (const std::uint32_t i : boxes) {
            const LBox& b = m_engine.boxes()[i];
            if (b.node->kind() == Node::Kind::Image) {
                const auto r = m_engine.pageRect(i, page);
                if (r.first)
                    drawImage(b, r);
            }
        }
        for (const std::uint32_t i : boxes) {
            const LBox& b = m_engine.boxes()[i];
            if (b.node->kind() == Node::Kind::Text)
                drawText(b, page);
        }
        flushText();
    }

private:
    // Background and borders of the part of a box on this page: the top border only where the
    // box starts, the bottom border only where it ends.
    void drawDecoration(const StyleValues& s, const LayoutEngine::PageRect& r) {
        const double bt = r.first ? s.borderTop.width : 0;
        const double bb = r.last ? s.borderBottom.width : 0;
        const bool anyBorder =
            bt > 0 || bb > 0 || s.borderLeft.width > 0 || s.borderRight.width > 0;
        if (!s.background && !anyBorder)
            return;
        if (r.w <= 0 || r.h <= 0)
            return;

        const double radius = std::clamp(s.borderRadius, 0.0, std::min(r.w, r.h) / 2);
        if (radius > 0) {
            flushFill();
            const double top = r.first ? radius : 0;
            const double bottom = r.last ? radius : 0;
            cairo_save(m_cr);
            roundedRect(m_cr, r.x, r.y, r.w, r.h, top, top, bottom, bottom);
            cairo_clip(m_cr);
        }
        if (s.background)
            fillRect(*s.background, r.x, r.y, r.w, r.h);
        if (bt > 0)
            fillRect(s.borderTop.color, r.x, r.y, r.w, bt);
        if (bb > 0)
            fillRect(s.borderBottom.color, r.x, r.y + r.h - bb, r.w, bb);
        if (s.borderLeft.width > 0) {
            fillRect(s.borderLeft.color, r.x, r.y + bt, s.borderLeft.width, r.h - bt - bb);
        }
        if (s.borderRight.width > 0) {
            fillRect(s.borderRight.color, r.x + r.w - s.borderRight.width, r.y + bt,
                     s.borderRight.width, r.h - bt - bb);
        }
        if (radius > 0) {
            flushFill();
            cairo_restore(m_cr);
        }
    }

    void fillRect(const Color& color, double x, double y, double w, double h) {
        if (w <= 0 || h <= 0)
            return;
        if (m_fillPending && !(color == m_fillColor))
            flushFill();
        m_fillColor = color;
        m_fillPending = true;
        cairo_rectangle(m_cr, x, y, w, h);
    }

    void flushFill() {
        if (!m_fillPending)
            return;
        setColor(m_cr, m_fillColor);
        cairo_fill(m_cr);
        m_fillPending = false;
    }

    void drawText(const LBox& b, int page) {
        if (!(b.drawSize > 0))
            return; // nothing to see, and a zero size would stop cairo
        const detail::ShapedText& shaped = *b.shaped;
        const double scale = b.drawSize / m_font.unitsPerEm;
        for (const detail::PlacedLine& line : b.lines) {
            if (line.page != page || line.span.unitEnd == line.span.unitBegin)
                continue;
            if (m_textPending && (b.drawSize != m_textSize || !(b.text.color == m_textColor))) {
                flushText();
            }
            m_textPending = true;
            m_textSize = b.drawSize;
            m_textColor = b.text.color;

            double x = m_engine.lineLeft(b, line.span);
            const double baseline = m_engine.toPage(line.y, page) + b.baseline;
            for (std::uint32_t u = line.span.unitBegin; u < line.span.unitEnd; ++u) {
                const detail::TextUnit& unit = shaped.units[u];
                for (std::uint32_t g = unit.glyphBegin; g < unit.glyphEnd; ++g) {
                    const detail::Glyph& glyph = shaped.glyphs[g];
                    const cairo_glyph_t placed{glyph.id, x + glyph.xOffset * scale,
                                               baseline - glyph.yOffset * scale};
                    m_glyphs.push_back(placed);
                    x += glyph.advance * scale;
                }
                m_clusters.push_back(
                    cairo_text_cluster_t{static_cast<int>(unit.byteEnd - unit.byteBegin),
                                         static_cast<int>(unit.glyphEnd - unit.glyphBegin)});
            }
            const std::uint32_t from = shaped.units[line.span.unitBegin].byteBegin;
            const std::uint32_t to = shaped.units[line.span.unitEnd - 1].byteEnd;
            m_utf8.append(shaped.text, from, to - from);
        }
    }

    void flushText() {
        if (!m_textPending)
            return;
        m_textPending = false;
        setColor(m_cr, m_textColor);
        cairo_set_font_size(m_cr, m_textSize);
        cairo_show_text_glyphs(m_cr, m_utf8.data(), static_cast<int>(m_utf8.size()),
                               m_glyphs.data(), static_cast<int>(m_glyphs.size()),
                               m_clusters.data(), static_cast<int>(m_clusters.size()),
                               static_cast<cairo_text_cluster_flags_t>(0));
        m_utf8.clear();
        m_glyphs.clear();
        m_clusters.clear();
    }

    void drawImage(const LBox& b, const LayoutEngine::PageRect& r) {
        const auto it = m_images.find(b.node->png().get());
        if (it == m_images.end())
            return;
        const StyleValues& s = *b.style;
        const double x = r.x + s.borderLeft.width + s.paddingLeft;
        const double y = r.y + s.borderTop.width + s.paddingTop;
        const double w = m_engine.contentWidth(b);
        const double h = m_engine.contentHeight(b);
        if (w < 1e-3 || h < 1e-3)
            return;
        cairo_save(m_cr);
        cairo_translate(m_cr, x, y);
        cairo_scale(m_cr, w / b.pixelWidth, h / b.pixelHeight);
        cairo_set_source_surface(m_cr, it->second.get(), 0, 0);
        // Crisp pixels: pictures here are QR codes and other line art.
        cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(m_cr, 0, 0, b.pixelWidth, b.pixelHeight);
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    }

    cairo_t* m_cr;
    const LayoutEngine& m_engine;
    const Font::Impl& m_font;
    const std::map<const std::vector<std::uint8_t>*, SurfacePtr>& m_images;

    bool m_fillPending = false;
    Color m_fillColor;

    bool m_textPending = false;
    double m_textSize = 0;
    Color m_textColor;
    std::string m_utf8;
    std::vector<cairo_glyph_t> m_glyphs;
    std::vector<cairo_text_cluster_t> m_clusters;
};

} // namespace

Result<std::vector<std::uint8_t>> renderPdf(const Document& document, const Font& font) {
    LayoutEngine engine(document, font.impl());
    if (auto ran = engine.run(); !ran)
        return ran.error();

    // Decode every distinct picture once.
    std::map<const std::vector<std::uint8_t>*, SurfacePtr> images;
    for (const LBox& b : engine.boxes()) {
        if (b.node == nullptr || b.node->kind() != Node::Kind::Image)
            continue;
        const auto* png = b.node->png().get();
        if (images.count(png) != 0)
            continue;
        SurfacePtr image = decodePng(png);
        if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS ||
            cairo_image_surface_get_width(image.get()) != static_cast<int>(b.pixelWidth) ||
            cairo_image_surface_get_height(image.get()) != static_cast<int>(b.pixelHeight)) {
            const std::string name =
                b.node->id().empty() ? "a picture" : "picture \"" + b.node->id() + "\"";
            return Error{name + " could not be decoded as PNG: " +
                         cairo_status_to_string(cairo_surface_status(image.get()))};
        }
        images.emplace(png, std::move(image));
    }

    std::vector<std::uint8_t> out;
    SurfacePtr surface(cairo_pdf_surface_create_for_stream(
        appendBytes, &out, document.pageSize.width, document.pageSize.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return Error{std::string("the PDF could not be started: ") +
                     cairo_status_to_string(cairo_surface_status(surface.get()))};
    }
    // No creation date, so that the same document always gives the same bytes.
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, "");
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_MOD_DATE, "");
    if (!document.creator.empty()) {
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR,
                                       document.creator.c_str());
    }

    std::vector<std::vector<std::uint32_t>> pages(static_cast<std::size_t>(engine.pageCount()));
    for (const std::uint32_t i : engine.order()) {
        const LBox& b = engine.boxes()[i];
        if (b.node == nullptr)
            continue;
        for (int p = b.firstPage; p <= b.lastPage; ++p) {
            pages[static_cast<std::size_t>(p)].push_back(i);
        }
    }

    {
        ContextPtr context(cairo_create(surface.get()));
        cairo_t* cr = context.get();
        std::unique_ptr<cairo_font_options_t, OptionsDeleter> options(cairo_font_options_create());
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, options.get());
        cairo_set_font_face(cr, font.impl().cairoFace);

        Painter painter(cr, engine, images);
        for (std::size_t p = 0; p < pages.size(); ++p) {
            painter.drawPage(static_cast<int>(p), pages[p]);
            cairo_show_page(cr);
        }
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            return Error{std::string("the PDF could not be drawn: ") +
                         cairo_status_to_string(cairo_status(cr))};
        }
    }
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return Error{std::string("the PDF could not be written: ") +
                     cairo_status_to_string(cairo_surface_status(surface.get()))};
    }
    surface.reset();
    return out;
}

Result<std::vector<std::uint8_t>> renderPdf(const Document& document,
                                            std::span<const std::uint8_t> fontTtf) {
    auto font = Font::load(fontTtf);
    if (!font)
        return font.error();
    return renderPdf(document, font.value());
}

} // namespace quillora::pdf
