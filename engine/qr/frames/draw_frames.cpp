// Draws the three payment QR frame pictures into a folder (normally web/public):
//   paybysquareframe.png  256 x 300  light-blue rounded frame, PAY by square badge and caption
//   qrplatba.png          528 x 528  thin outline captioned "QR Platba" (bold)
//   qrpayment.png         528 x 528  thin outline captioned "QR Payment" (regular)
// The QR builders place the symbol by fixed geometry, so the transparent areas and the caption
// boxes below must stay where they are. Needs the DejaVu Sans fonts (fonts-dejavu-core).
//
// With --captions FILE it writes the captions' outlines instead, as the C++ tables from which the
// engine draws the same frames as vectors (engine/qr/src/frame_captions.inc); the rest of each
// frame is drawn there from the geometry below, which must change in both places together.

#include "quillora/common/handle.h"

#include <cairo.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Surface = quillora::Handle<cairo_surface_t, cairo_surface_destroy>;
using Context = quillora::Handle<cairo_t, cairo_destroy>;

struct Rgb {
    double r, g, b;
};
constexpr Rgb rgb(int r, int g, int b) {
    return Rgb{r / 255.0, g / 255.0, b / 255.0};
}

constexpr Rgb kBlue = rgb(107, 163, 212);
constexpr Rgb kGrey = rgb(178, 179, 181);
constexpr Rgb kInk = rgb(34, 34, 34);
constexpr Rgb kWhite = rgb(255, 255, 255);

void setColor(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// The bold captions use the condensed cut so that they fit their boxes without squeezing.
constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kSansCondensed = "DejaVu Sans Condensed";

struct Run {
    std::string text;
    const char* family;
    cairo_font_weight_t weight;
    Rgb color;
};

// Where --captions writes the caption outlines; null when drawing the pictures.
std::FILE* g_outlines = nullptr;

// `value` with `decimals` digits after a point, as printf's %.Nf writes it in the C locale; the
// outlines are C++ source, which the desktop's decimal comma would break.
std::string fixed(double value, int decimals) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

// One caption run's outline as a table entry: its colour, then the path as operators (M, L, C,
// Z) and their points, in frame pixels.
void writeOutline(cairo_t* cr, const Run& run) {
    cairo_path_t* path = cairo_copy_path(cr);
    std::string ops;
    std::string points;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        int count = 0;
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            ops += 'M';
            count = 1;
            break;
        case CAIRO_PATH_LINE_TO:
            ops += 'L';
            count = 1;
            break;
        case CAIRO_PATH_CURVE_TO:
            ops += 'C';
            count = 3;
            break;
        case CAIRO_PATH_CLOSE_PATH:
            ops += 'Z';
            break;
        }
        for (int k = 1; k <= count; ++k) {
            points += fixed(d[k].point.x, 3) + "f," + fixed(d[k].point.y, 3) + "f,";
            if (points.size() - points.rfind('\n') > 90)
                points += "\n    ";
        }
    }
    cairo_path_destroy(path);
    std::fprintf(g_outlines, "    {{%d, %d, %d},\n     \"%s\",\n     {%s}},\n",
                 static_cast<int>(std::lround(run.color.r * 255)),
                 static_cast<int>(std::lround(run.color.g * 255)),
                 static_cast<int>(std::lround(run.color.b * 255)), ops.c_str(), points.c_str());
}

// Pixel box, both ends inclusive.
struct Box {
    int left, top, right, bottom;
};

void selectFace(cairo_t* cr, const Run& run, double sx, double sy) {
    cairo_select_font_face(cr, run.family, CAIRO_FONT_SLANT_NORMAL, run.weight);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, sx, sy);
    cairo_set_font_matrix(cr, &m);
}

// Ink extents of the runs set one after another on one baseline at the origin.
void measure(cairo_t* cr, const std::vector<Run>& runs, double sx, double sy, double& left,
             double& top, double& right, double& bottom) {
    double pen = 0;
    left = top = 1e9;
    right = bottom = -1e9;
    for (const Run& run : runs) {
        selectFace(cr, run, sx, sy);
        cairo_text_extents_t e;
        cairo_text_extents(cr, run.text.c_str(), &e);
        left = std::min(left, pen + e.x_bearing);
        right = std::max(right, pen + e.x_bearing + e.width);
        top = std::min(top, e.y_bearing);
        bottom = std::max(bottom, e.y_bearing + e.height);
        pen += e.x_advance;
    }
}

// Sets the caption so that its ink fills the box: the size from the box's height, then a
// horizontal scale from its width.
void caption(cairo_t* cr, const std::vector<Run>& runs, Box box) {
    const double width = box.right - box.left + 1;
    const double height = box.bottom - box.top + 1;
    double left = 0, top = 0, right = 0, bottom = 0;
    measure(cr, runs, 100, 100, left, top, right, bottom);
    const double sy = 100 * height / (bottom - top);
    measure(cr, runs, sy, sy, left, top, right, bottom);
    const double sx = sy * width / (right - left);
    measure(cr, runs, sx, sy, left, top, right, bottom);
    std::fprintf(stderr, "  caption size %s px, horizontal scale %s\n", fixed(sy, 2).c_str(),
                 fixed(sx / sy, 3).c_str());

    double pen = box.left - left;
    const double baseline = box.top - top;
    for (const Run& run : runs) {
        selectFace(cr, run, sx, sy);
        setColor(cr, run.color);
        cairo_move_to(cr, pen, baseline);
        if (g_outlines != nullptr) {
            cairo_new_path(cr);
            cairo_move_to(cr, pen, baseline);
            cairo_text_path(cr, run.text.c_str());
            writeOutline(cr, run);
            cairo_new_path(cr);
        } else {
            cairo_show_text(cr, run.text.c_str());
        }
        cairo_text_extents_t e;
        cairo_text_extents(cr, run.text.c_str(), &e);
        pen += e.x_advance;
    }
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    constexpr double kPi = 3.14159265358979323846;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

Context canvas(Surface& surface, int width, int height) {
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    Context cr(cairo_create(surface.get()));
    // Fixed font rendering, so the pictures do not depend on the desktop's font settings.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr.get(), options);
    cairo_font_options_destroy(options);
    return cr;
}

bool save(cairo_surface_t* surface, const std::string& folder, const char* name) {
    const std::string path = folder + "/" + name;
    cairo_surface_flush(surface);
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(stderr, "wrote %s\n", path.c_str());
    return true;
}

// 256 x 300. The QR symbol goes at (30, 30), 194 x 194, inside the rounded frame; the frame's
// bottom side is rows 251..254 and stops at column 189; the badge fills columns 203..255,
// rows 236..299; the caption columns 57..190, rows 269..288.
bool payBySquareFrame(const std::string& folder) {
    Surface surface;
    Context c = canvas(surface, 256, 300);
    cairo_t* cr = c.get();

    constexpr double kPi = 3.14159265358979323846;
    constexpr double kLine = 4;
    constexpr double kRadius = 14;
    constexpr double kInset = kLine / 2; // the stroke's centre line
    constexpr double kBottom = 253;      // centre of rows 251..254
    constexpr double kRight = 256 - kInset;
    setColor(cr, kBlue);
    cairo_set_line_width(cr, kLine);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, 190, kBottom);
    cairo_line_to(cr, kInset + kRadius, kBottom);
    cairo_arc(cr, kInset + kRadius, kBottom - kRadius, kRadius, kPi / 2, kPi);
    cairo_line_to(cr, kInset, kInset + kRadius);
    cairo_arc(cr, kInset + kRadius, kInset + kRadius, kRadius, kPi, 3 * kPi / 2);
    cairo_line_to(cr, kRight - kRadius, kInset);
    cairo_arc(cr, kRight - kRadius, kInset + kRadius, kRadius, 3 * kPi / 2, 2 * kPi);
    cairo_line_to(cr, kRight, 223);
    cairo_stroke(cr);

    // Badge: a rounded square with a short tail pointing down, holding a bank card.
    setColor(cr, kBlue);
    roundedRect(cr, 203, 236, 53, 53, 9);
    cairo_fill(cr);
    cairo_move_to(cr, 212, 286);
    cairo_line_to(cr, 230, 286);
    cairo_line_to(cr, 214, 300);
    cairo_close_path(cr);
    cairo_fill(cr);

    constexpr double kCardX = 211.5, kCardY = 249.5, kCardW = 37, kCardH = 26;
    setColor(cr, kWhite);
    roundedRect(cr, kCardX, kCardY, kCardW, kCardH, 3.5);
    cairo_fill(cr);
    setColor(cr, kBlue);
    cairo_rectangle(cr, kCardX, kCardY + 5, kCardW, 5); // magnetic stripe
    cairo_fill(cr);
    roundedRect(cr, kCardX + 5, kCardY + 14, 8, 6, 1.5); // chip
    cairo_fill(cr);
    cairo_rectangle(cr, kCardX + 20, kCardY + 16, 12, 2); // embossed number
    cairo_fill(cr);

    if (g_outlines != nullptr)
        std::fprintf(g_outlines,
                     "// paybysquareframe.png\nconst CaptionRun kPayBySquareCaption[] = {\n");
    caption(cr,
            {Run{"PAY", kSansCondensed, CAIRO_FONT_WEIGHT_BOLD, kBlue},
             Run{" by square", kSansCondensed, CAIRO_FONT_WEIGHT_BOLD, kGrey}},
            Box{57, 269, 190, 288});
    if (g_outlines != nullptr) {
        std::fprintf(g_outlines, "};\n\n");
        return true;
    }
    return save(surface.get(), folder, "paybysquareframe.png");
}

// 528 x 528: a one-pixel outline from (44, 44) to (483, 483) whose bottom side leaves out
// columns 78..293 for the caption, which is centred on that side.
bool outlineFrame(const std::string& folder, const char* name, const Run& label, Box box) {
    Surface surface;
    Context c = canvas(surface, 528, 528);
    cairo_t* cr = c.get();
    setColor(cr, kInk);
    cairo_rectangle(cr, 44, 44, 440, 1);   // top
    cairo_rectangle(cr, 44, 44, 1, 440);   // left
    cairo_rectangle(cr, 483, 44, 1, 440);  // right
    cairo_rectangle(cr, 44, 483, 34, 1);   // bottom, left of the caption
    cairo_rectangle(cr, 294, 483, 190, 1); // bottom, right of the caption
    cairo_fill(cr);
    if (g_outlines != nullptr)
        std::fprintf(g_outlines, "// %s\nconst CaptionRun k%sCaption[] = {\n", name,
                     std::strcmp(name, "qrplatba.png") == 0 ? "QrPlatba" : "QrPayment");
    caption(cr, {label}, box);
    if (g_outlines != nullptr) {
        std::fprintf(g_outlines, "};\n\n");
        return true;
    }
    return save(surface.get(), folder, name);
}

} // namespace

int main(int argc, char** argv) {
    const bool outlines = argc == 3 && std::strcmp(argv[1], "--captions") == 0;
    if (argc != 2 && !outlines) {
        std::fprintf(stderr, "usage: %s <output folder> | --captions <file>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (outlines) {
        g_outlines = std::fopen(argv[2], "w");
        if (g_outlines == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::fprintf(g_outlines, "// The frame captions' outlines, written by qr_frame_generator "
                                 "--captions; do not edit.\n// clang-format off\n\n");
    }
    const bool ok = payBySquareFrame(folder) &&
                    outlineFrame(folder, "qrplatba.png",
                                 Run{"QR Platba", kSansCondensed, CAIRO_FONT_WEIGHT_BOLD, kInk},
                                 Box{90, 464, 280, 502}) &&
                    outlineFrame(folder, "qrpayment.png",
                                 Run{"QR Payment", kSans, CAIRO_FONT_WEIGHT_NORMAL, kInk},
                                 Box{90, 469, 275, 499});
    if (g_outlines != nullptr) {
        std::fprintf(g_outlines, "// clang-format on\n");
        std::fclose(g_outlines);
    }
    return ok ? 0 : 1;
}
