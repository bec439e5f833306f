/*
 * Builds ZIP and DOCX fixtures for tests and reads packages back. zip and unzip wrap libzip over
 * in-memory buffers. handEntry, the little-endian encoders, the header builders and handZip write
 * an archive byte by byte, so its fields can be set freely. handEntries turns any archive into
 * stored hand entries that can be altered and passed to handZip. wordTemplate lays caller parts
 * over a fixed minimal package, and paragraphsText flattens a part's runs into text a test can
 * compare.
 */
#include "test_support.h"

#include "quillora/common/handle.h"
#include "quillora/testing/support.h"

#include <pugixml.hpp>
#include <zip.h>
#include <zlib.h>

#include <stdexcept>

namespace quillora::docx::testing {

Bytes zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable buffer source that the archive writes into.
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open_from_source failed");
    // The extra reference keeps the sink alive after zip_close releases the archive's source, so
    // the written bytes can still be read; zip_source_free below drops that reference.
    zip_source_keep(sink);
    for (const auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
        // Names are flagged UTF-8 so non-ASCII part names survive.
        if (zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip_file_add failed for " + name);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    zip_stat_t st;
    // After the close the sink holds the finished archive, and its stat size sizes the output.
    zip_source_stat(sink, &st);
    Bytes out(st.size);
    zip_source_open(sink);
    zip_source_read(sink, out.data(), out.size());
    zip_source_close(sink);
    zip_source_free(sink);
    return out;
}

std::vector<ZipEntry> unzip(const Bytes& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // zip_discard closes the archive without writing, on every exit including the throws below.
    const Handle<zip_t, zip_discard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive)
        throw std::runtime_error(std::string("not a ZIP: ") + zip_error_strerror(&error));
    std::vector<ZipEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st);
        // data is pre-sized to the inflated size for the read. stored records whether the entry
        // used the store method.
        ZipEntry e{st.name, std::string(st.size, '\0'), st.comp_method == ZIP_CM_STORE};
        zip_file_t* f = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
        // A short read fails like a file that cannot be opened.
        if (!f || zip_fread(f, e.data.data(), st.size) != static_cast<zip_int64_t>(st.size))
            throw std::runtime_error("cannot read " + e.name);
        zip_fclose(f);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string entry(const Bytes& zip, const std::string& name) {
    // Each call unzips the whole archive, and the first entry with the name wins.
    for (ZipEntry& e : unzip(zip)) {
        if (e.name == name)
            return e.data;
    }
    throw std::runtime_error("no entry " + name);
}

HandEntry handEntry(const std::string& name, const std::string& data, bool deflate) {
    HandEntry e{name, data};
    // The CRC and size cover the inflated data, as ZIP headers record them.
    e.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    e.size = data.size();
    // Without deflate, bytes stay the plain data and method stays 0, stored.
    if (deflate) {
        const Bytes packed = quillora::testing::deflated(
            std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), -15);
        e.bytes.assign(packed.begin(), packed.end());
        e.method = 8;
    }
    return e;
}

std::vector<HandEntry> handEntries(const Bytes& zip) {
    std::vector<HandEntry> entries;
    // handEntry's default leaves every entry stored with flags 0, whatever method the source
    // archive used.
    for (const ZipEntry& e : unzip(zip))
        entries.push_back(handEntry(e.name, e.data));
    return entries;
}

std::string le16(std::uint64_t v) {
    // Only the low 16 bits count; 0x1234 gives the bytes 0x34, 0x12.
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}

std::string le32(std::uint64_t v) {
    // Low half first; bits above 32 are dropped.
    return le16(v & 0xFFFF) + le16(v >> 16 & 0xFFFF);
}

std::string le64(std::uint64_t v) {
    return le32(v & 0xFFFFFFFF) + le32(v >> 32);
}

std::string localHeader(const HandEntry& e) {
    // Version needed is 20 and the le32(0) is the time and date together. The compressed size is
    // the length of bytes, and there is no extra field. The fixed part is 30 bytes before the
    // name.
    return "PK\x03\x04" + le16(20) + le16(e.flags) + le16(e.method) + le32(0) + le32(e.crc) +
           le32(e.bytes.size()) + le32(e.size) + le16(e.name.size()) + le16(0) + e.name;
}

std::string centralHeader(const HandEntry& e, std::uint64_t localOffset) {
    // After the name length come extra length, comment length, disk start and internal attributes
    // (all 0), then external attributes 0 and the local header's offset.
    return "PK\x01\x02" + le16(20) + le16(20) + le16(e.flags) + le16(e.method) + le32(0) +
           le32(e.crc) + le32(e.bytes.size()) + le32(e.size) + le16(e.name.size()) + le16(0) +
           le16(0) + le16(0) + le16(0) + le32(0) + le32(localOffset) + e.name;
}

std::string endRecord(std::uint64_t count, std::uint64_t directorySize,
                      std::uint64_t directoryOffset, const std::string& comment) {
    // A single-disk archive: both disk numbers are 0, and the entries on this disk equal the
    // total.
    return "PK\x05\x06" + le16(0) + le16(0) + le16(count) + le16(count) + le32(directorySize) +
           le32(directoryOffset) + le16(comment.size()) + comment;
}

Bytes handZip(const std::vector<HandEntry>& entries) {
    std::string locals, directory;
    for (const HandEntry& e : entries) {
        // The offset is locals' length before this entry is appended, where its header starts. A
        // first entry "a" holding 5 bytes is at 0, and the next is at 30 + 1 + 5 = 36.
        directory += centralHeader(e, locals.size());
        locals += localHeader(e) + e.bytes;
    }
    const std::string all =
        locals + directory + endRecord(entries.size(), directory.size(), locals.size());
    return Bytes(all.begin(), all.end());
}

Bytes wordTemplate(const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
         R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
         R"(</Relationships>)"},
        {"word/document.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
             body + "</w:body></w:document>"},
        {"word/styles.xml",
         R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">{not a tag here}</w:styles>)"},
        {"word/_rels/document.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
         R"(</Relationships>)"},
    };
    // An extra part named like a base part replaces its content in place. Any other is appended
    // after the five base parts.
    for (const auto& e : extra) {
        bool replaced = false;
        for (auto& existing : entries) {
            if (existing.first == e.first) {
                existing.second = e.second;
                replaced = true;
            }
        }
        if (!replaced)
            entries.push_back(e);
    }
    return zip(entries);
}

std::string paragraphsText(const std::string& xml) {
    pugi::xml_document doc;
    // parse_ws_pcdata keeps whitespace-only text, so a w:t of spaces still adds them.
    if (!doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata))
        throw std::runtime_error("not well-formed XML:\n" + xml);
    std::string text;
    struct Walker : pugi::xml_tree_walker {
        std::string& out;
        explicit Walker(std::string& o) : out(o) {}
        // The walk is pre-order, so a w:p adds "\n" before its content unless the text is empty or
        // already ends in one. For <w:p>a</w:p><w:p>b</w:p> this gives "a\nb", and empty
        // paragraphs add nothing.
        bool for_each(pugi::xml_node& node) override {
            const std::string name = node.name();
            if (name == "w:t")
                out += node.text().get();
            else if (name == "w:br")
                out += "|";
            else if (name == "w:tab" && std::string(node.parent().name()) == "w:r")
                out += "\t";
            else if (name == "w:p" && !out.empty() && out.back() != '\n')
                out += "\n";
            // Returning true keeps the traversal going.
            return true;
        }
    } walker(text);
    doc.traverse(walker);
    return text;
}

Bytes defaultTemplate() {
    // The path comes from the QUILLORA_DOCX_TEMPLATE macro, fixed when the tests are built.
    return quillora::testing::readFile(QUILLORA_DOCX_TEMPLATE);
}

} // namespace quillora::docx::testing
