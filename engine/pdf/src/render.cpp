/*
 * Turns a laid-out Document into PDF bytes with cairo. renderPdf runs the LayoutEngine, decodes
 * each distinct PNG once into a map keyed by the address of its byte vector, and opens a PDF
 * surface that streams into a vector through appendBytes. It then sorts box indices into one list
 * per page in the engine's order and hands each list to a Painter, which batches fills and text
 * runs, before cairo_show_page ends the page. A failure in layout, decoding or any cairo step
 * comes back as an Error, and the bytes are returned only after the surface is finished.
 */
#include "quillora/pdf/render.h"

#include "layout_engine.h"
#include "quillora/common/handle.h"
#include "quillora/pdf/png.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <map>
#include <string>
#include <variant>

namespace quillora::pdf {
namespace {

using detail::LayoutEngine;
using detail::LBox;

using SurfacePtr = Handle<cairo_surface_t, cairo_surface_destroy>;
using ContextPtr = Handle<cairo_t, cairo_destroy>;

// Write callback of the PDF surface: the closure is the output vector, and each chunk cairo writes
// is appended in order, so the vector holds the whole file once the surface is finished.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Channels 0–255 map to cairo's 0–1 range; for example, 128 gives about 0.502. The source is
// always opaque.
void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// A rectangle with its corners rounded (radius 0 for a square corner).
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double topLeft,
                 double topRight, double bottomRight, double bottomLeft) {
    // Half of pi. With y pointing down, each arc turns clockwise from one side's middle to the
    // next, starting at the top right. A zero radius shrinks an arc to a point, which makes a
    // square corner. cairo_new_sub_path keeps the first arc from joining to an earlier current
    // point.
    constexpr double kQuarter = 1.5707963267948966;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - topRight, y + topRight, topRight, -kQuarter, 0);
    cairo_arc(cr, x + w - bottomRight, y + h - bottomRight, bottomRight, 0, kQuarter);
    cairo_arc(cr, x + bottomLeft, y + h - bottomLeft, bottomLeft, kQuarter, 2 * kQuarter);
    cairo_arc(cr, x + topLeft, y + topLeft, topLeft, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
}

// ---- pages -------------------------------------------------------------------------------------

// Draws one page at a time. cairo's PDF writer spends most of its time per drawing call, so
// the painter batches: backgrounds and borders first (runs of one colour in one fill), then
// pictures, then all text (runs of one size and colour in one call). Text thus lies over every
// box of its page, which in a flow without overlaps is the painting order anyway.
class Painter {
public:
    // Keeps references only, so the engine and the picture map must outlive the painter.
    Painter(cairo_t* cr, const LayoutEngine& engine,
            const std::map<const std::vector<std::uint8_t>*, Picture>& images)
        : m_cr(cr), m_engine(engine), m_font(engine.font()), m_images(images) {}

    // `boxes` holds the indices of boxes whose page range covers `page`. The flushFill before the
    // picture pass is needed because drawImage fills its own rectangle: pending background
    // rectangles would otherwise still be in the path and get filled with the picture. The final
    // flushText emits the last run before the page is shown.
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
                // A picture is drawn only on the page where its box starts.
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
        // The top and bottom border widths count only on the first and last page of the box, so a
        // box cut by a page break has no border along the cut.
        const double bt = r.first ? s.borderTop.width : 0;
        const double bb = r.last ? s.borderBottom.width : 0;
        const bool anyBorder =
            bt > 0 || bb > 0 || s.borderLeft.width > 0 || s.borderRight.width > 0;
        if (!s.background && !anyBorder)
            return;
        if (r.w <= 0 || r.h <= 0)
            return;

        // The radius is clamped to half the shorter side; for example, w 40, h 10 and borderRadius
        // 8 give 5. The rectangles queued so far must be filled before clipping, since cairo_clip
        // would take them into the clip path. Only the top corners round on the box's first page
        // and only the bottom ones on its last page.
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
            // The side borders run only between the top and bottom bands, so the corners take the
            // colour of the top or bottom border.
            fillRect(s.borderLeft.color, r.x, r.y + bt, s.borderLeft.width, r.h - bt - bb);
        }
        if (s.borderRight.width > 0) {
            fillRect(s.borderRight.color, r.x + r.w - s.borderRight.width, r.y + bt,
                     s.borderRight.width, r.h - bt - bb);
        }
        // The run drawn inside the clip is filled before restore lifts the clip.
        if (radius > 0) {
            flushFill();
            cairo_restore(m_cr);
        }
    }

    // Rectangles of one colour pile up in the current path as one pending run. A new colour fills
    // the earlier run first. An empty rectangle never starts a run.
    void fillRect(const Color& color, double x, double y, double w, double h) {
        if (w <= 0 || h <= 0)
            return;
        if (m_fillPending && !(color == m_fillColor))
            flushFill();
        m_fillColor = color;
        m_fillPending = true;
        cairo_rectangle(m_cr, x, y, w, h);
    }

    // cairo_fill also clears the path, so the next run starts empty.
    void flushFill() {
        if (!m_fillPending)
            return;
        setColor(m_cr, m_fillColor);
        cairo_fill(m_cr);
        m_fillPending = false;
    }

    // Lines of other pages and empty spans are skipped. `scale` turns font units into points; for
    // example, drawSize 10 at 1000 units per em gives 0.01, so an advance of 500 moves x by 5.
    // yOffset is subtracted because cairo's y grows downward. Each text unit adds one cluster that
    // pairs its UTF-8 bytes with its glyphs, and the line's bytes, from the first unit's start to
    // the last unit's end, are appended in the same order.
    void drawText(const LBox& b, int page) {
        if (!(b.drawSize > 0))
            return; // nothing to see, and a zero size would stop cairo
        const detail::ShapedText& shaped = *b.shaped;
        const double scale = b.drawSize / m_font.unitsPerEm;
        for (const detail::PlacedLine& line : b.lines) {
            if (line.page != page || line.span.unitEnd == line.span.unitBegin)
                continue;
            // A run ends when the size or colour changes; lines of different boxes with the same
            // look join into one cairo call.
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

    // One cairo_show_text_glyphs call per run, with the run's size and colour set just before it.
    // Flags 0 means the clusters go forward, and the buffers are cleared for the next run.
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

    // The picture fills the content box inside border and padding. It is scaled from pixels to
    // points on each axis separately; for example, 100 px into 50 pt gives 0.5. A content box
    // under 0.001 on either side draws nothing.
    void drawImage(const LBox& b, const LayoutEngine::PageRect& r) {
        const StyleValues& s = *b.style;
        const double x = r.x + s.borderLeft.width + s.paddingLeft;
        const double y = r.y + s.borderTop.width + s.paddingTop;
        const double w = detail::contentWidth(b);
        const double h = detail::contentHeight(b);
        if (w < 1e-3 || h < 1e-3)
            return;
        if (const auto& drawing = b.node->drawing()) {
            drawDrawing(*drawing, x, y, w, h);
            return;
        }
        // Pictures are looked up by the address of their PNG bytes, the key renderPdf used; a
        // picture not in the map draws nothing.
        const auto it = m_images.find(b.node->png().get());
        if (it == m_images.end())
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

    // The drawing's parts, in its own units, over the rectangle (x, y, w, h) and clipped to it.
    void drawDrawing(const Drawing& d, double x, double y, double w, double h) {
        cairo_save(m_cr);
        cairo_translate(m_cr, x, y);
        // Each axis scales on its own, so the drawing stretches to w by h. Line widths are set
        // under this scale and so are in the drawing's units.
        cairo_scale(m_cr, w / d.width, h / d.height);
        cairo_rectangle(m_cr, 0, 0, d.width, d.height);
        cairo_clip(m_cr);
        for (const auto& part : d.parts) {
            if (const auto* shape = std::get_if<Shape>(&part)) {
                tracePath(shape->path);
                setColor(m_cr, shape->color);
                // A positive lineWidth strokes the path with butt caps and miter joins; otherwise
                // the path is filled.
                if (shape->lineWidth > 0) {
                    cairo_set_line_width(m_cr, shape->lineWidth);
                    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
                    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
                    cairo_stroke(m_cr);
                } else {
                    cairo_fill(m_cr);
                }
            } else if (const auto* mask = std::get_if<CellMask>(&part)) {
                drawCellMask(*mask);
            } else {
                drawRaster(std::get<Raster>(part));
            }
        }
        cairo_restore(m_cr);
    }

    // cairo_new_path drops any earlier path. `v` holds the op's numbers in cairo's order, for an
    // arc the centre x and y, the radius and the two angles.
    void tracePath(const Path& path) {
        cairo_new_path(m_cr);
        for (const Path::Step& step : path.steps) {
            const double* v = step.v;
            switch (step.op) {
            case Path::Op::Move:
                cairo_move_to(m_cr, v[0], v[1]);
                break;
            case Path::Op::Line:
                cairo_line_to(m_cr, v[0], v[1]);
                break;
            case Path::Op::Curve:
                cairo_curve_to(m_cr, v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            case Path::Op::Arc:
                cairo_arc(m_cr, v[0], v[1], v[2], v[3], v[4]);
                break;
            case Path::Op::Close:
                cairo_close_path(m_cr);
                break;
            case Path::Op::Rect:
                cairo_rectangle(m_cr, v[0], v[1], v[2], v[3]);
                break;
            }
        }
    }

    // Masks with bad dimensions, or with a cell count other than columns × rows, are skipped. Each
    // cell becomes one pixel of an A1 surface, which cairo creates cleared, so only the nonzero
    // cells set a bit. The mask is scaled so that a cell covers width/columns by height/rows; for
    // example, 25 columns over 50 units give 2 units a cell. It is then painted in the mask colour
    // with nearest filtering, so cell edges stay sharp.
    void drawCellMask(const CellMask& mask) {
        if (mask.columns <= 0 || mask.rows <= 0 ||
            mask.cells.size() !=
                static_cast<std::size_t>(mask.columns) * static_cast<std::size_t>(mask.rows) ||
            !(mask.width > 0 && mask.height > 0)) {
            return;
        }
        SurfacePtr bits(cairo_image_surface_create(CAIRO_FORMAT_A1, mask.columns, mask.rows));
        if (cairo_surface_status(bits.get()) != CAIRO_STATUS_SUCCESS)
            return;
        cairo_surface_flush(bits.get());
        unsigned char* data = cairo_image_surface_get_data(bits.get());
        const int stride = cairo_image_surface_get_stride(bits.get());
        // A1 packs a row into 32-bit words, the first pixel in the word's lowest bit on a
        // little-endian machine and in its highest on a big-endian one.
        const std::uint32_t one = 1;
        const bool littleEndian = *reinterpret_cast<const unsigned char*>(&one) == 1;
        for (int r = 0; r < mask.rows; ++r) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(r) * stride);
            for (int c = 0; c < mask.columns; ++c) {
                if (mask.cells[static_cast<std::size_t>(r) * mask.columns + c] != 0) {
                    // For example, c = 37 sets word 1, bit 5 on little-endian and bit 26 on
                    // big-endian.
                    const int bit = littleEndian ? c % 32 : 31 - c % 32;
                    row[c / 32] |= std::uint32_t{1} << bit;
                }
            }
        }
        cairo_surface_mark_dirty(bits.get());
        cairo_save(m_cr);
        cairo_translate(m_cr, mask.x, mask.y);
        cairo_scale(m_cr, mask.width / mask.columns, mask.height / mask.rows);
        setColor(m_cr, mask.color);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bits.get());
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_mask(m_cr, pattern);
        cairo_pattern_destroy(pattern);
        cairo_restore(m_cr);
    }

    // Rasters whose pixel vector does not hold exactly pixelWidth × pixelHeight values are
    // skipped. The surface wraps the raster's ARGB32 words in place, with a stride of four bytes a
    // pixel, and is destroyed when the method returns. Nearest filtering keeps pixels square when
    // scaled up.
    void drawRaster(const Raster& raster) {
        if (!raster.pixels || raster.pixelWidth <= 0 || raster.pixelHeight <= 0 ||
            raster.pixels->size() != static_cast<std::size_t>(raster.pixelWidth) *
                                         static_cast<std::size_t>(raster.pixelHeight) ||
            !(raster.width > 0 && raster.height > 0)) {
            return;
        }
        // cairo only reads a source surface's pixels.
        SurfacePtr pixels(cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(raster.pixels->data())),
            CAIRO_FORMAT_ARGB32, raster.pixelWidth, raster.pixelHeight, raster.pixelWidth * 4));
        cairo_save(m_cr);
        cairo_translate(m_cr, raster.x, raster.y);
        cairo_scale(m_cr, raster.width / raster.pixelWidth, raster.height / raster.pixelHeight);
        cairo_set_source_surface(m_cr, pixels.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(m_cr, 0, 0, raster.pixelWidth, raster.pixelHeight);
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    }

    cairo_t* m_cr;
    const LayoutEngine& m_engine;
    const Font::Impl& m_font;
    const std::map<const std::vector<std::uint8_t>*, Picture>& m_images;

    // The pending fill run: its rectangles are in the current path, waiting for a colour change or
    // a flush.
    bool m_fillPending = false;
    Color m_fillColor;

    // The pending text run: one size and colour, with the UTF-8, glyphs and clusters for a single
    // cairo call.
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

    // Decode every distinct picture once. The layout has read their headers, so each is a PNG
    // of a size the decoder accepts, the size the layout used.
    std::map<const std::vector<std::uint8_t>*, Picture> images;
    // Boxes without a node, boxes other than images, and images given as drawings are skipped.
    // Boxes sharing one PNG vector decode it once.
    for (const LBox& b : engine.boxes()) {
        if (b.node == nullptr || b.node->kind() != Node::Kind::Image || b.node->drawing())
            continue;
        const auto* png = b.node->png().get();
        if (images.count(png) != 0)
            continue;
        auto image = decodePng(*png, detail::pictureName(*b.node));
        if (!image)
            return image.error();
        images.emplace(png, std::move(image).value());
    }

    std::vector<std::uint8_t> out;
    // The page size is taken in PDF points.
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

    // Every box is listed on each page from firstPage to lastPage inclusive, in the engine's
    // order.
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
        // The context lives in this block so it is destroyed before the surface is finished.
        ContextPtr context(cairo_create(surface.get()));
        cairo_t* cr = context.get();
        // Hinting is off, so glyphs land at the unhinted positions the layout computed.
        Handle<cairo_font_options_t, cairo_font_options_destroy> options(
            cairo_font_options_create());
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
    // Finishing writes the rest of the file through appendBytes, so `out` is complete only after
    // this.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return Error{std::string("the PDF could not be written: ") +
                     cairo_status_to_string(cairo_surface_status(surface.get()))};
    }
    // The surface, whose callback points at `out`, is released before `out` is returned.
    surface.reset();
    return out;
}

// Loads the font from TTF bytes and returns its error unchanged, then renders as above.
Result<std::vector<std::uint8_t>> renderPdf(const Document& document,
                                            std::span<const std::uint8_t> fontTtf) {
    auto font = Font::load(fontTtf);
    if (!font)
        return font.error();
    return renderPdf(document, font.value());
}

} // namespace quillora::pdf
