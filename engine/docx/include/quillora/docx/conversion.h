#pragma once

#include "quillora/common/result.h"
#include "quillora/docx/template.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quillora::docx {

// The Word document (a DOCX or DOTX package) rewritten so that nothing in it names anything
// outside it, for LibreOffice to convert: LibreOffice draws the files and fetches the addresses a
// document links. Every entry is written stored (uncompressed), in the original order, and keeps
// its bytes but for these changes:
//   - every relationships part (*.rels) loses every relationship whose TargetMode is anything but
//     exactly "Internal", except a hyperlink (a Type ending in "/hyperlink") to an http:, https:
//     or mailto: address that nothing in its part names but a hyperlink element's id (a picture
//     that names one is fetched); only the removed elements' bytes go. A link is never fetched.
//   - every part that is or holds an SVG picture is cleaned and written back as UTF-8 XML: one
//     named .svg or .svgz or of an SVG content type, and one of any name whose bytes (inflated
//     when gzip-compressed) hold an svg start tag, as LibreOffice takes such bytes for an SVG.
//     Removed are its processing instructions (<?xml-stylesheet?>), its document type declaration
//     (external entities), every href attribute on any element that is not "#..." or a data:
//     URL, and every CSS declaration, rule head or @import (in <style>, style="" and any other
//     attribute) whose url() or src() names anything else; an SVG inside a data: URL is cleaned
//     alike (written again as base64), or removed when it cannot be or nests more than 8 deep.
//   - every part that is a ZIP package by its bytes (a local file header first), whatever its
//     name (an altChunk's document, which LibreOffice takes into the text, an embedded workbook),
//     is cleaned by these same rules instead (it need not be a Word document), and the packages
//     inside it in turn, down to 4 deep; one that changed is written back stored, one that did
//     not keeps its bytes.
// Fields (INCLUDEPICTURE, INCLUDETEXT and the like) are left as they are: LibreOffice prints their
// stored result without reading what they name.
// Fails, with the message for the user:
//   "The document cannot be read as a ZIP file: <reason>" and the other ZIP reading errors of
//     fillTemplate, with "document" for "template", within `limits` (only the package sizes
//     apply, and bound the inflating of gzip-compressed parts too);
//   "The document contains macros, which are not converted" (`where`: the entry) for an entry
//     named vbaProject.bin or vbaData.xml in any folder and any case, a content type in
//     [Content_Types].xml that contains "macroEnabled" or "vbaProject" in any case, or a
//     relationship of a type ending in "vbaProject", in the document or a package inside it;
//   "The document is no Word document: it has no [Content_Types].xml" or "The document has no
//     main document part (such as word/document.xml)" when [Content_Types].xml declares no Word
//     main document (document or template) that the package holds: LibreOffice would take another
//     kind of package, such as an OpenDocument text, for what it is and draw its links;
//   "The document's part \"<name>\" is not well-formed XML" for [Content_Types].xml or a
//     relationships part that cannot be read (one with a document type declaration included);
//   "The document's part \"<name>\" <reason>" for a part that cannot be cleaned: "is an SVG
//     picture that is not well-formed XML", "is compressed and damaged" (an SVG whose gzip data
//     breaks off), or "is compressed and inflates beyond the limits" (any gzip data);
//   for a package inside the document, the ZIP reading errors with "document's part \"<name>\""
//     for "document" (the packages inside it together within the package limits that the
//     document leaves), and "The document's part \"<name>\" nests packages more than 4 deep".
// A part inside a package inside the document is named by its path through them
// ("word/afchunk.docx/word/media/x.svg"), in the messages and in `where`.
Result<std::vector<std::uint8_t>> prepareForConversion(std::span<const std::uint8_t> docx,
                                                       const FillLimits& limits = {});

} // namespace quillora::docx
