#pragma once

#include "quillora/pdf/pdf.h"
#include "quillora/testing/support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillora::pdf::testing {

// IBM Plex Sans Regular from the page's npm packages, loaded once.
const Font& plexSans();
std::vector<std::uint8_t> plexSansBytes();

// A PNG of the given pixel size (a black and white checker, so decoders have work to do).
PngBytes makePng(int width, int height);

// poppler-utils over PDF bytes, from the shared test support.
using quillora::testing::pdfTool;
using quillora::testing::pdftotext;

} // namespace quillora::pdf::testing
