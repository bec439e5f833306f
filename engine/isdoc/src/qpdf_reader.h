#pragma once

// qpdf's reading of a PDF's attachments. Kept in a file of its own that builds as C++17: qpdf's
// headers do not build as C++20 with every compiler.

#include <cstddef>
#include <functional>

namespace quillora::isdoc {

// Calls `visit` with the raw data of every embedded-file stream qpdf finds (streams of type
// /EmbeddedFile, and the /F and /UF streams of every file specification's /EF dictionary,
// wherever the objects are stored) that is unfiltered or Flate-encoded, with `flate` telling
// which; stops when `visit` answers true. A file qpdf cannot read visits nothing.
void visitEmbeddedStreams(
    const unsigned char* pdf, std::size_t size,
    const std::function<bool(const unsigned char* data, std::size_t size, bool flate)>& visit);

} // namespace quillora::isdoc
