// The ZIP container of a Word document: every entry read into memory within limits, and
// written back stored (uncompressed).
#pragma once

#include "quillora/common/result.h"
#include "quillora/docx/template.h"

#include <cstdint>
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
// the messages call the package by `noun` ("The template cannot be read as a ZIP file: ..."),
// `where` names the entry when the fault lies in one, and `cause` holds libzip's words when it
// gave any (they stand at the end of the message too).
Result<std::vector<Entry>> readPackage(std::span<const std::uint8_t> zip, const FillLimits& limits,
                                       std::string_view noun);

// A ZIP of the entries in order, each stored uncompressed with a fixed time stamp.
Result<std::vector<std::uint8_t>> writeStoredPackage(const std::vector<Entry>& entries);

} // namespace quillora::docx::detail
