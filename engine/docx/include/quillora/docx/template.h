#pragma once

#include "quillora/common/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillora::docx {

// What a template may cost. The template is untrusted: a small ZIP may inflate enormously and
// nested loops multiply their content, so every size is capped and exceeding one is a
// package (inflating) or template (filling) error. A document cleaned for conversion is bounded
// by the package sizes alike.
struct FillLimits {
    std::size_t maxEntries = 4096;
    std::size_t maxEntryBytes = 64u << 20;    // one entry, inflated
    std::size_t maxPackageBytes = 128u << 20; // all entries, inflated
    std::size_t maxFilledBytes = 128u << 20;  // all filled XML parts together
    std::size_t maxLoopDepth = 64;
};

// Fills a Word template (an OOXML package) with `data`, a JSON object, and answers the filled
// package, every entry stored uncompressed and in the template's order, new pictures last.
//
// Templated parts are those [Content_Types].xml declares as a main document (document, macro
// document, template, macro template), header, footer, footnotes, comments, settings, core,
// extended or custom properties, diagram data or diagram drawing. A package without a declared
// main document that it holds is a template error. A templated part must be well-formed UTF-8
// XML without a document type declaration (no entity is ever expanded).
//
// Tags are the text between "{" and "}" over the part's text elements (w:t and a:t; every
// element's text in the property parts), wherever the runs split it; the text outside tags,
// and every part that holds none, is written back byte for byte:
//   {key}      the value's text, XML-escaped; a line feed inside w:t ends the run and starts a
//              new one with the same run properties after a line break; absent or null prints
//              "undefined"; strings as they are, numbers in their shortest form;
//   {#key}...{/key}  a section: removed for absent, null, false, 0, "" and []; repeated for each
//              element of a list (the element is the innermost scope, keys it lacks are looked
//              up outward); rendered once otherwise. When the two tags stand in different cells
//              of one table row the whole row repeats; when each stands alone in its own
//              paragraph (two sibling paragraphs) the paragraphs between them repeat and the two
//              are dropped; otherwise the content between the tags repeats in place;
//   {%key}     a picture: the value is a data URL of a PNG or JPEG picture in Base64 (or bare
//              Base64), or the picture's own bytes as a JSON binary value (how the engine hands
//              over the pictures it makes); it is stored as word/media/image_generated_<n>.png
//              (n from 1 in each document), related to the part with the id "rId" + (highest
//              numeric id + 1), the "png" default content type added when missing, and drawn
//              inline at 150 x 150 px (1428750 EMU) with a locked aspect ratio, no border and no
//              fill. An absent, null or empty value draws nothing.
// Faults of the tags are all collected before anything is filled and answered together as a
// tags error; values holding the controls XML cannot carry (U+0000 to U+001F but tab, line feed
// and carriage return) are tags errors of the filling. Every other value is written as
// withoutNonXmlCharacters (quillora/common/xml.h) leaves it: U+FFFE and U+FFFF dropped, each
// ill-formed part of its UTF-8 a U+FFFD, so that a filled package always reads as XML.
// The filled package keeps none of the template's relationships to anything outside it but the
// web and mail hyperlinks that prepareForConversion (conversion.h) keeps, by the same rule, nor
// do the packages inside it (a part that is a ZIP package by its bytes, such as an altChunk's
// document, and those inside it, down to 4 deep; one that changed is written back stored); a
// relationships part that is not well-formed XML is a template error ("An XML file has invalid
// xml"), and a package inside that cannot be read (within the package limits the template
// leaves) or nests deeper a package error ("The template's part \"<name>\" cannot be read as a
// ZIP file: ...", "... nests packages more than 4 deep").
//
// Fails with the message for the user, of one of three forms:
//   tags      "Template errors:\n- <fault> at <id>\n...\n\nPlease check your template file.",
//             every fault of the tags of every part, in part and text order ("Unclosed loop at
//             unclosed_loop"); `where` lists the parts that hold them ("word/document.xml, ...");
//   template  "Template error: <fault>", one fault of the template itself, such as a part that
//             is not well-formed XML ("An XML file has invalid xml", with pugixml's description
//             and byte offset as the cause); `where` is the part, when the fault lies in one;
//   package   "Failed to generate DOCX file: <reason>", the ZIP container cannot be read or
//             written ("The template cannot be read as a ZIP file: ..."), also when readers may
//             read it in more than one way ("...: it has more than one central directory", "...:
//             its local file headers and central directory disagree", "...: it names an entry two
//             ways") or when two of its entries' names differ only in letter case ("The
//             template's ZIP entries \"word/a.xml\" and \"word/A.xml\" differ only in letter
//             case"), in it or in a package inside it; `where` is the ZIP entry when the fault lies
//             in one, `cause` libzip's words or what reads two ways.
Result<std::vector<std::uint8_t>> fillTemplate(std::span<const std::uint8_t> templateZip,
                                               const nlohmann::json& data,
                                               const FillLimits& limits = {});

} // namespace quillora::docx
