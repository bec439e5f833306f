#pragma once

#include "quillora/pdf/pdf.h"
#include "quillora/testing/support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillora::layouts::testing {

using quillora::testing::Bytes;

// A file of the page's public folder (the embedded font, the QR frames).
Bytes publicFile(const std::string& name);
// The embedded font, loaded once.
const pdf::Font& plexSans();

using quillora::testing::pdfTool;
// The PDF's text in content order (pdftotext -raw), UTF-8.
std::string pdfText(const Bytes& pdf);

// The text with every run of white space (no-break spaces and line ends included) made one
// blank, so that labels wrapped in narrow cells still read as one phrase. pdftotext shows
// U+00A0 as a plain blank anyway.
std::string squeeze(const std::string& text);
std::size_t countOf(const std::string& haystack, const std::string& needle);

} // namespace quillora::layouts::testing
