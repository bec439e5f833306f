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

// A minimal template: content types, the package relationships, word/document.xml with `body`
// inside w:body, and its relationships (one styles relationship, rId1).
Bytes wordTemplate(const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& extra = {});
// The text of the w:t elements of a part, paragraphs ended by "\n", breaks as "|", tabs kept.
std::string paragraphsText(const std::string& xml);

Bytes defaultTemplate();

} // namespace quillora::docx::testing
