#pragma once

#include "quillora/common/result.h"
#include "quillora/pdf/document.h"
#include "quillora/pdf/font.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quillora::pdf {

// Renders the document into PDF bytes: pages of the document's size, the font embedded once as a
// subset, no creation date or other varying data, so the same input gives the same bytes.
// Fails with a message on a picture that is not a readable PNG or is larger than
// kMaxPictureSide a side (png.h), or when the PDF writer fails.
Result<std::vector<std::uint8_t>> renderPdf(const Document& document, const Font& font);

// The same with a font given as file bytes (loaded for this one call).
Result<std::vector<std::uint8_t>> renderPdf(const Document& document,
                                            std::span<const std::uint8_t> fontTtf);

} // namespace quillora::pdf
