#pragma once

// PDFs made by the tests that need them instead of being committed: ISDOC invoices as real ones
// carry them, and PDFs that cost their reader far more than their size. The compressed ones decode
// to `inflated` bytes (zeros after the real content); Flate ones are about a thousandth of that,
// and are made in milliseconds whatever the size.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillora::testing {

// How a bomb's stream is encoded: Flate; Flate twice over, so that one inflation shows only the
// inner layer; run-length, at most 64 times smaller than what it decodes to.
enum class BombEncoding { Flate, FlateTwice, RunLength };

// How the names of a bomb's stream dictionary are written: Plain ("/Type /XRef"), or Escaped,
// with a "#" and two hexadecimal digits for some of their letters ("/Typ#65 /X#52ef", and so on
// for /ObjStm, /N, /Filter and /FlateDecode), which a PDF reader reads as the same names.
enum class NameSpelling { Plain, Escaped };

// A PDF whose cross-reference stream decodes to `inflated` bytes.
std::vector<std::uint8_t> crossReferenceStreamBomb(std::uint64_t inflated,
                                                   BombEncoding encoding = BombEncoding::Flate,
                                                   NameSpelling spelling = NameSpelling::Plain);
// A PDF whose one object stream decodes to `inflated` bytes; its unencoded cross-reference stream
// points into it.
std::vector<std::uint8_t> objectStreamBomb(std::uint64_t inflated,
                                           BombEncoding encoding = BombEncoding::Flate,
                                           NameSpelling spelling = NameSpelling::Plain);
// A well-formed PDF, with its cross-reference table, of `objects` small dictionaries besides its
// catalog and page tree.
std::vector<std::uint8_t> manyObjectsPdf(std::size_t objects);

// How an invoice PDF carries its ISDOC document, both attached as "invoice.isdoc" through the
// EmbeddedFiles name tree: Plain, in the open with a cross-reference table, as most invoicing
// programs write it; Compressed, the file specification and the name tree in an object stream
// and the embedded file without its /Type, as PDF optimisers leave it: only a PDF library finds
// it there.
enum class IsdocForm { Plain, Compressed };

// An invoice PDF that carries `xml`, made `padding` bytes larger by a picture.
std::vector<std::uint8_t> isdocPdf(std::string_view xml, IsdocForm form, std::size_t padding = 0);

} // namespace quillora::testing
