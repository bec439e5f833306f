// Building small templates and reading filled packages back, through libzip and pugixml.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillora::docx::testing {

using Bytes = std::vector<std::uint8_t>;

struct ZipEntry {
    std::string name;
    std::string data;
    bool stored = false; // compression method "store"
};

// A ZIP of the entries in order, deflated.
Bytes zip(const std::vector<std::pair<std::string, std::string>>& entries);
// The entries of a ZIP in order; throws when it cannot be read.
std::vector<ZipEntry> unzip(const Bytes& zip);
std::string entry(const Bytes& zip, const std::string& name);

// A ZIP entry written field by field, for archives that say one thing in their local headers and
// another in their central directory, or that libzip would not write.
struct HandEntry {
    std::string name;
    std::string bytes;        // as they stand in the file: deflated when `method` is 8
    std::uint32_t crc = 0;    // zlib's CRC-32 of the inflated data
    std::uint64_t size = 0;   // inflated
    std::uint16_t method = 0; // 0 stored, 8 deflated (raw Deflate through zlib)
    std::uint16_t flags = 0;  // the general purpose bit flag
};
HandEntry handEntry(const std::string& name, const std::string& data, bool deflate = false);
// The entries of a ZIP (read by unzip), each stored.
std::vector<HandEntry> handEntries(const Bytes& zip);
// The local file header and the name, without the data.
std::string localHeader(const HandEntry& e);
std::string centralHeader(const HandEntry& e, std::uint64_t localOffset);
std::string endRecord(std::uint64_t count, std::uint64_t directorySize,
                      std::uint64_t directoryOffset, const std::string& comment = "");
// Little-endian fields.
std::string le16(std::uint64_t v);
std::string le32(std::uint64_t v);
std::string le64(std::uint64_t v);
// The entries in order as a sound ZIP: each local header with its data, the central directory and
// the end record, nothing between them.
Bytes handZip(const std::vector<HandEntry>& entries);

// A minimal template: content types, the package relationships, word/document.xml with `body`
// inside w:body, and its relationships (one styles relationship, rId1).
Bytes wordTemplate(const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& extra = {});
// The text of the w:t elements of a part, paragraphs ended by "\n", breaks as "|", tabs kept.
std::string paragraphsText(const std::string& xml);

Bytes defaultTemplate();

} // namespace quillora::docx::testing
