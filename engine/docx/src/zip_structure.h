// The structure of a ZIP file read field by field, so that a package is read only when every
// reader reads it alike. Readers find the central directory in their own ways: libzip tries every
// end record near the end and takes the one whose directory suits its entries best, LibreOffice
// takes the last and reads the directory just before it, and a reader repairing a damaged file
// walks the local file headers instead. A file built to read one way for the cleaning and another
// way for LibreOffice would carry what the cleaning never saw.
#pragma once

#include "quillora/common/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::docx::detail {

inline constexpr std::string_view kTwoDirectories = "it has more than one central directory";
inline constexpr std::string_view kHeadersDisagree =
    "its local file headers and central directory disagree";
// For a directory entry whose name a reader takes from elsewhere (libzip from an Info-ZIP Unicode
// path field), so that the part would be cleaned under one name and read under another.
inline constexpr std::string_view kNamedTwoWays = "it names an entry two ways";

// The names of the entries (their bytes as stored) in the order of the file's one central
// directory; none for an empty file, which libzip reads as an empty archive. Fails, with one of the
// two texts above as the message and the details (what, at which byte) as the cause, for a file
//   - with more than one end of central directory record that points at a central directory ending
//     before it (a Zip64 end record that says other than its end record counts as another), or
//     whose last end record, the one LibreOffice reads, is not followed right back to its
//     directory: the directory ends where the record (or its Zip64 record) begins;
//   - whose directory cannot be read, or whose local file headers, walked from byte 0, are not
//     exactly the directory's entries in the order of their offsets, back to back up to the
//     directory: each with the directory's name, method, encryption, CRC and sizes, and followed
//     by its data and, when its header says so, a data descriptor with the same CRC and sizes;
//     `where` then names the entry.
Result<std::vector<std::string>> soleDirectoryNames(std::span<const std::uint8_t> zip);

} // namespace quillora::docx::detail
