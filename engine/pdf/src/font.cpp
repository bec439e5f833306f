/*
 * Loads a font from memory bytes into the shared Impl the engine reads. One private copy of the
 * bytes backs two faces: a FreeType face, checked first and then wrapped as a cairo face for
 * drawing, and a HarfBuzz face and font for shaping and metrics. The FreeType objects live in an
 * FtHolder that becomes user data of the cairo face, so they go away with that face rather than
 * with the Impl. Any failing step returns an Error, and whatever was already built is freed by the
 * holder's unique_ptr or by Impl's destructor.
 */
#include "font_impl.h"

#include "text.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include <hb-ot.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>

namespace quillora::pdf {
namespace {

// FreeType state behind cairo's font face. cairo may keep the face in its caches after we let go
// of it, so cairo owns this holder and frees it with the face.
struct FtHolder {
    // A second reference to the copied bytes, so FreeType's memory face stays readable as long as
    // cairo keeps the holder, even after the Impl has released its own.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    // The face is freed before the library it was created in.
    ~FtHolder() {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

// Only its address is used, as the key for the holder on the cairo face.
const cairo_user_data_key_t kFtHolderKey{};

void destroyFtHolder(void* data) {
    delete static_cast<FtHolder*>(data);
}

} // namespace

Font::Impl::~Impl() {
    if (cairoFace != nullptr)
        cairo_font_face_destroy(cairoFace);
    if (font != nullptr)
        hb_font_destroy(font);
    if (face != nullptr)
        hb_face_destroy(face);
    if (blob != nullptr)
        hb_blob_destroy(blob);
}

Result<Font> Font::load(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return Error{"the font is empty"};
    }
    auto impl = std::make_shared<Impl>();
    impl->shapes = std::make_unique<detail::ShapeStore>();
    impl->bytes = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());

    // FreeType first: it validates the file far more strictly than HarfBuzz, which accepts
    // anything and shapes it into empty glyphs.
    auto holder = std::make_unique<FtHolder>();
    holder->bytes = impl->bytes;
    if (FT_Init_FreeType(&holder->library) != 0) {
        return Error{"the font engine could not be started"};
    }
    if (const FT_Error err =
            FT_New_Memory_Face(holder->library, holder->bytes->data(),
                               static_cast<FT_Long>(holder->bytes->size()), 0, &holder->face);
        err != 0) {
        // Cleared so the holder's destructor skips FT_Done_Face and only shuts the library down.
        holder->face = nullptr;
        return Error{"the font could not be read (FreeType error " + std::to_string(err) + ")"};
    }
    if (!FT_IS_SCALABLE(holder->face)) {
        return Error{"the font has no outlines"};
    }
    // The blob reads impl->bytes in place without copying them, so the Impl must keep those bytes
    // for as long as it keeps the blob.
    impl->blob = hb_blob_create(reinterpret_cast<const char*>(impl->bytes->data()),
                                static_cast<unsigned>(impl->bytes->size()), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr);
    impl->face = hb_face_create(impl->blob, 0);
    impl->unitsPerEm = hb_face_get_upem(impl->face);
    impl->glyphCount = hb_face_get_glyph_count(impl->face);
    if (impl->unitsPerEm == 0 || impl->glyphCount == 0) {
        return Error{"the font has no glyphs"};
    }
    impl->font = hb_font_create(impl->face);
    // A scale equal to units per em makes HarfBuzz report positions in font units; a 2048-unit
    // font gives advances in 2048ths of an em.
    const int scale = static_cast<int>(impl->unitsPerEm);
    hb_font_set_scale(impl->font, scale, scale);
    hb_font_make_immutable(impl->font);

    hb_position_t value = 0;
    hb_ot_metrics_get_position_with_fallback(impl->font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER,
                                             &value);
    impl->ascender = value;
    hb_ot_metrics_get_position_with_fallback(impl->font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER,
                                             &value);
    impl->descender = value;
    hb_ot_metrics_get_position_with_fallback(impl->font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP,
                                             &value);
    impl->lineGap = value;
    // Fallback when the metrics give no height: for unitsPerEm 1000, the ascender becomes 800 and
    // the descender -200.
    if (impl->ascender - impl->descender <= 0) {
        impl->ascender = 0.8 * impl->unitsPerEm;
        impl->descender = -0.2 * impl->unitsPerEm;
    }

    impl->cairoFace = cairo_ft_font_face_create_for_ft_face(holder->face, 0);
    if (cairo_font_face_status(impl->cairoFace) != CAIRO_STATUS_SUCCESS) {
        return Error{"the font could not be prepared for drawing"};
    }
    if (cairo_font_face_set_user_data(impl->cairoFace, &kFtHolderKey, holder.get(),
                                      destroyFtHolder) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(impl->cairoFace); // before the FreeType face it points to
        impl->cairoFace = nullptr;
        return Error{"the font could not be prepared for drawing"};
    }
    // Only after the user data is attached; up to here every early return lets the unique_ptr free
    // the FreeType state.
    holder.release(); // now owned by the cairo face

    return Font(std::move(impl));
}

unsigned Font::unitsPerEm() const {
    return m_impl->unitsPerEm;
}

} // namespace quillora::pdf
