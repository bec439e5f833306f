// The ZIP container of a Word document: every entry read into memory within limits, and
// written back stored (uncompressed).
#pragma once

#include "quillora/common/result.h"
#include "quillora/docx/template.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::docx::detail {

struct Entry {
    std::string name; // as stored; a folder entry ends in "/"
    std::string data;
};

// The entries in the container's order. Fails with the reader's message for a file that is no
// readable ZIP, an encrypted or damaged entry (each checksum is verified), or one beyond `limits`;
// for a file that readers may read in more than one way (soleDirectoryNames in zip_structure.h:
// "The template cannot be read as a ZIP file: it has more than one central directory", "...: its
// local file headers and central directory disagree", "...: it names an entry two ways"); and for
// two entries whose names differ only in letter case, as a package's part names ignore case
// ("The template's ZIP entries \"word/a.xml\" and \"word/A.xml\" differ only in letter case").
// The messages call the package by `noun`, `where` names the entry when the fault lies in one,
// and `cause` holds libzip's words when it gave any (they stand at the end of the message too) or
// what in the file reads two ways.
Result<std::vector<Entry>> readPackage(std::span<const std::uint8_t> zip, const FillLimits& limits,
                                       std::string_view noun);

// A ZIP of the entries in order, each stored uncompressed with a fixed time stamp.
Result<std::vector<std::uint8_t>> writeStoredPackage(const std::vector<Entry>& entries);

// Whether the bytes begin with a ZIP local file header, as a package does (a reader that takes a
// part by its bytes opens it as one).
bool isZipPackage(std::string_view bytes);

// How deep the packages inside a document (an altChunk's document, an embedded workbook, and what
// they hold in turn) are followed: real documents nest one or two.
inline constexpr std::size_t kMaxNestedPackages = 4;

// Where a package nested in a document stands, and what reading nested packages may still cost.
struct Nesting {
    // Each nested package's limits; maxPackageBytes is what all of them together may still
    // inflate to, besides the document itself.
    FillLimits limits;
    std::string noun;      // the outermost package in messages: "document", "template"
    std::string path = {}; // the names of the parts that hold the package, each ending in "/"
    std::size_t depth = 0; // 0 for the document itself
    // Words an error of a nested package's container (one that cannot be read or written, or
    // nests too deep) for the user.
    Error (*containerError)(Error) = [](Error e) { return e; };
};

// The nesting of the packages inside the one whose `entries` were read within `limits`: what is
// left of limits.maxPackageBytes after those entries. Path and depth are the document's own.
Nesting nestingIn(const std::vector<Entry>& entries, const FillLimits& limits, std::string noun);

// Cleans every package nested in `entries` (a part for which isZipPackage holds, whatever its
// name) with `clean`, which gets the package's entries and its nesting, cleans the packages inside
// it by calling this function again, and answers whether it changed anything. A package it
// changed is written back by writeStoredPackage; one it did not keeps its bytes. Answers whether
// any was written back. Fails with what `clean` fails with, and, worded by the nesting's
// containerError, for a package that readPackage refuses within what the nesting has left ("The
// document's part \"word/afchunk.docx\" cannot be read as a ZIP file: ...") or one inside more
// than kMaxNestedPackages packages ("The document's part \"a.docx/b.docx/...\" nests packages more
// than 4 deep"); `where` names the part by its path through the packages.
Result<bool>
cleanNestedPackages(std::vector<Entry>& entries, Nesting& nesting,
                    const std::function<Result<bool>(std::vector<Entry>&, Nesting&)>& clean);

} // namespace quillora::docx::detail
