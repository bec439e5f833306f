#include "zip_structure.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quillora::docx::detail {
namespace {

constexpr std::uint64_t kMarker16 = 0xFFFF;
constexpr std::uint64_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kZip64LocatorBytes = 20;
constexpr std::uint64_t kZip64EndRecordBytes = 56;
constexpr std::uint64_t kCentralHeaderBytes = 46;
constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint64_t kEncrypted = 1u << 0;
constexpr std::uint64_t kDataDescriptor = 1u << 3;

// Little-endian fields of the file; every read is checked with has() first.
class Fields {
public:
    explicit Fields(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint64_t size() const { return m_bytes.size(); }
    bool has(std::uint64_t at, std::uint64_t length) const {
        return at <= m_bytes.size() && length <= m_bytes.size() - at;
    }
    std::uint64_t number(std::uint64_t at, int bytes) const {
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | m_bytes[at + static_cast<std::uint64_t>(i)];
        return v;
    }
    std::uint64_t u16(std::uint64_t at) const { return number(at, 2); }
    std::uint64_t u32(std::uint64_t at) const { return number(at, 4); }
    std::uint64_t u64(std::uint64_t at) const { return number(at, 8); }
    bool signature(std::uint64_t at, std::string_view magic) const {
        return has(at, magic.size()) &&
               std::memcmp(m_bytes.data() + at, magic.data(), magic.size()) == 0;
    }
    std::string_view text(std::uint64_t at, std::uint64_t length) const {
        return {reinterpret_cast<const char*>(m_bytes.data() + at), length};
    }
    // Where `magic` next stands at or after `from`, or size().
    std::uint64_t find(std::string_view magic, std::uint64_t from) const {
        for (std::uint64_t pos = from; pos < size();) {
            const void* first = std::memchr(m_bytes.data() + pos, magic[0], size() - pos);
            if (!first)
                break;
            pos = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(first) -
                                             m_bytes.data());
            if (signature(pos, magic))
                return pos;
            ++pos;
        }
        return size();
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

constexpr std::string_view kEndMagic{"PK\x05\x06", 4};
constexpr std::string_view kZip64EndMagic{"PK\x06\x06", 4};
constexpr std::string_view kZip64LocatorMagic{"PK\x06\x07", 4};
constexpr std::string_view kCentralMagic{"PK\x01\x02", 4};
constexpr std::string_view kLocalMagic{"PK\x03\x04", 4};
constexpr std::string_view kDescriptorMagic{"PK\x07\x08", 4};

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    bool operator==(const Directory&) const = default;
};

// A directory as an end record describes it, and where it must end: at the end record, or at the
// Zip64 end record that the record's locator names.
struct Described {
    Directory directory;
    std::uint64_t end = 0;
};

// What the end record at `at` describes: two directories when its Zip64 end record says other
// than its own fields (those that do not hold the marker that sends a reader to the Zip64 record).
std::vector<Described> describedAt(const Fields& f, std::uint64_t at) {
    const Directory own{f.u32(at + 16), f.u32(at + 12), f.u16(at + 10)};
    if (at < kZip64LocatorBytes || !f.signature(at - kZip64LocatorBytes, kZip64LocatorMagic))
        return {{own, at}};
    const std::uint64_t locator = at - kZip64LocatorBytes;
    const std::uint64_t record = f.u64(locator + 8);
    if (!f.has(record, kZip64EndRecordBytes) || record + kZip64EndRecordBytes > locator ||
        !f.signature(record, kZip64EndMagic) ||
        f.u64(record + 4) != locator - record - 12) // the record's own size
        return {{own, at}};
    const Directory wide{f.u64(record + 48), f.u64(record + 40), f.u64(record + 32)};
    const bool agree = (own.offset == kMarker32 || own.offset == wide.offset) &&
                       (own.size == kMarker32 || own.size == wide.size) &&
                       (own.count == kMarker16 || own.count == wide.count);
    if (agree)
        return {{wide, record}};
    return {{wide, record}, {own, at}};
}

// Whether a reader would take the described directory for one: it lies before its end, and it
// begins with a central file header unless it is empty.
bool pointsAtDirectory(const Fields& f, const Described& d) {
    const Directory& dir = d.directory;
    if (dir.offset > d.end || dir.size > d.end - dir.offset)
        return false;
    if (dir.count == 0)
        return dir.size == 0 && dir.offset == d.end;
    return dir.size / kCentralHeaderBytes >= dir.count && f.signature(dir.offset, kCentralMagic);
}

struct CentralEntry {
    std::string_view name;
    std::uint64_t flags = 0;
    std::uint64_t method = 0;
    std::uint64_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// The Zip64 extra field's values, in their order, for the fields that hold the marker; false when
// the extra field lacks one of them.
bool readZip64(const Fields& f, std::uint64_t extra, std::uint64_t length,
               std::span<std::uint64_t* const> wanted) {
    if (wanted.empty())
        return true;
    for (std::uint64_t pos = extra; pos + 4 <= extra + length;) {
        const std::uint64_t bytes = f.u16(pos + 2);
        if (pos + 4 + bytes > extra + length)
            break;
        if (f.u16(pos) == kZip64Extra) {
            if (wanted.size() * 8 > bytes)
                return false;
            for (std::size_t i = 0; i < wanted.size(); ++i)
                *wanted[i] = f.u64(pos + 4 + 8 * i);
            return true;
        }
        pos += 4 + bytes;
    }
    return false;
}

Error twoDirectories(std::string cause) {
    return Error{std::string(kTwoDirectories), std::move(cause)};
}

Error disagree(std::string cause, std::string_view entry = {}) {
    return Error{std::string(kHeadersDisagree), std::move(cause), std::string(entry)};
}

std::string at(std::uint64_t offset) {
    return " at byte " + std::to_string(offset);
}

Result<std::vector<CentralEntry>> readDirectory(const Fields& f, const Directory& dir) {
    std::vector<CentralEntry> entries;
    std::uint64_t pos = dir.offset;
    const std::uint64_t end = dir.offset + dir.size;
    for (std::uint64_t i = 0; i < dir.count; ++i) {
        if (!f.has(pos, kCentralHeaderBytes) || pos + kCentralHeaderBytes > end ||
            !f.signature(pos, kCentralMagic))
            return disagree("no central file header" + at(pos));
        const std::uint64_t nameLength = f.u16(pos + 28);
        const std::uint64_t extraLength = f.u16(pos + 30);
        const std::uint64_t commentLength = f.u16(pos + 32);
        const std::uint64_t next =
            pos + kCentralHeaderBytes + nameLength + extraLength + commentLength;
        if (next > end)
            return disagree("the central file header" + at(pos) + " runs past the directory");
        CentralEntry e;
        e.name = f.text(pos + kCentralHeaderBytes, nameLength);
        e.flags = f.u16(pos + 8);
        e.method = f.u16(pos + 10);
        e.crc = f.u32(pos + 16);
        e.compressed = f.u32(pos + 20);
        e.size = f.u32(pos + 24);
        e.offset = f.u32(pos + 42);
        std::uint64_t disk = f.u16(pos + 34);
        std::vector<std::uint64_t*> wide;
        for (auto* field : {&e.size, &e.compressed, &e.offset}) {
            if (*field == kMarker32)
                wide.push_back(field);
        }
        if (disk == kMarker16)
            wide.push_back(&disk);
        if (!readZip64(f, pos + kCentralHeaderBytes + nameLength, extraLength, wide) || disk != 0)
            return disagree("the central file header" + at(pos) + " cannot be read", e.name);
        entries.push_back(e);
        pos = next;
    }
    if (pos != end)
        return disagree("the central directory" + at(dir.offset) + " holds more than " +
                        std::to_string(dir.count) + " entries");
    return entries;
}

// The local file header at `pos` and its data match the directory's entry; answers where the data
// ends.
Result<std::uint64_t> checkLocalHeader(const Fields& f, std::uint64_t pos, const CentralEntry& e) {
    const std::string where = "the local file header" + at(pos);
    if (!f.has(pos, kLocalHeaderBytes) || !f.signature(pos, kLocalMagic))
        return disagree("no local file header" + at(pos) + " where the directory puts one", e.name);
    const std::uint64_t flags = f.u16(pos + 6);
    std::uint64_t crc = f.u32(pos + 14);
    std::uint64_t compressed = f.u32(pos + 18);
    std::uint64_t size = f.u32(pos + 22);
    const std::uint64_t nameLength = f.u16(pos + 26);
    const std::uint64_t extraLength = f.u16(pos + 28);
    const std::uint64_t extra = pos + kLocalHeaderBytes + nameLength;
    if (!f.has(extra, extraLength))
        return disagree(where + " runs past the file", e.name);
    if (f.text(pos + kLocalHeaderBytes, nameLength) != e.name)
        return disagree(where + " names \"" +
                            std::string(f.text(pos + kLocalHeaderBytes, nameLength)) + "\"",
                        e.name);
    if (f.u16(pos + 8) != e.method || (flags & kEncrypted) != (e.flags & kEncrypted) ||
        (flags & kDataDescriptor) != (e.flags & kDataDescriptor))
        return disagree(where + " gives another method or flags", e.name);
    // A local Zip64 extra field holds both sizes when either holds the marker.
    std::uint64_t* const both[] = {&size, &compressed};
    if ((size == kMarker32 || compressed == kMarker32) && !readZip64(f, extra, extraLength, both))
        return disagree(where + " cannot be read", e.name);
    const auto same = [&](std::uint64_t local, std::uint64_t central) {
        // Behind a data descriptor the header may leave the values 0.
        return local == central || ((flags & kDataDescriptor) && local == 0);
    };
    if (!same(crc, e.crc) || !same(compressed, e.compressed) || !same(size, e.size))
        return disagree(where + " gives another CRC or size", e.name);
    const std::uint64_t data = extra + extraLength;
    if (!f.has(data, e.compressed))
        return disagree("the data of the entry" + at(data) + " runs past the file", e.name);
    return data + e.compressed;
}

// The data descriptor between `from` and `to`, where the next header begins, when the entry has
// one (with or without its signature, with 4- or 8-byte sizes); nothing may stand there otherwise.
Status checkDescriptor(const Fields& f, std::uint64_t from, std::uint64_t to,
                       const CentralEntry& e) {
    const std::uint64_t gap = to - from;
    if (!(e.flags & kDataDescriptor)) {
        if (gap == 0)
            return {};
        return disagree(std::to_string(gap) + " bytes" + at(from) +
                            " that no header of the central directory names",
                        e.name);
    }
    const bool signed_ = gap == 16 || gap == 24;
    const bool wide = gap == 20 || gap == 24;
    if ((gap != 12 && !signed_ && !wide) || (signed_ && !f.signature(from, kDescriptorMagic)))
        return disagree("no data descriptor" + at(from), e.name);
    const std::uint64_t fields = from + (signed_ ? 4 : 0);
    const int width = wide ? 8 : 4;
    if (f.u32(fields) != e.crc || f.number(fields + 4, width) != e.compressed ||
        f.number(fields + 4 + static_cast<std::uint64_t>(width), width) != e.size)
        return disagree("the data descriptor" + at(from) + " gives another CRC or size", e.name);
    return {};
}

} // namespace

Result<std::vector<std::string>> soleDirectoryNames(std::span<const std::uint8_t> zip) {
    if (zip.empty())
        return std::vector<std::string>{}; // libzip's empty archive
    const Fields f(zip);
    std::optional<Described> found;
    std::vector<Described> last;
    std::uint64_t lastAt = 0;
    for (std::uint64_t pos = f.find(kEndMagic, 0); f.has(pos, kEndRecordBytes);
         pos = f.find(kEndMagic, pos + 1)) {
        last = describedAt(f, pos);
        lastAt = pos;
        for (const Described& d : last) {
            if (!pointsAtDirectory(f, d))
                continue;
            if (found && found->directory != d.directory) {
                return twoDirectories("the end records" + at(found->end) + " and" + at(d.end) +
                                      " point at central directories" +
                                      at(found->directory.offset) + " and" +
                                      at(d.directory.offset));
            }
            found = d;
        }
    }
    if (!found)
        return disagree("no end record points at a central directory that ends before it");
    // The last end record must lead right back to the directory; a directory that ends before it
    // is found elsewhere by a reader that counts back from the record.
    const Directory& dir = found->directory;
    if (last.size() != 1 || last.front().directory != dir ||
        dir.offset + dir.size != last.front().end)
        return twoDirectories("the last end record" + at(lastAt) +
                              " does not follow the central directory" + at(dir.offset));

    auto read = readDirectory(f, dir);
    if (!read)
        return read.error();
    std::vector<CentralEntry> byOffset = read.value();
    std::stable_sort(
        byOffset.begin(), byOffset.end(),
        [](const CentralEntry& a, const CentralEntry& b) { return a.offset < b.offset; });
    std::uint64_t pos = 0;
    for (std::size_t i = 0; i < byOffset.size(); ++i) {
        const CentralEntry& e = byOffset[i];
        if (e.offset != pos) {
            return disagree("the central directory puts the entry" + at(e.offset) +
                                ", where the local file headers put it" + at(pos),
                            e.name);
        }
        auto end = checkLocalHeader(f, pos, e);
        if (!end)
            return end.error();
        const std::uint64_t next = i + 1 < byOffset.size() ? byOffset[i + 1].offset : dir.offset;
        if (next < end.value())
            return disagree("the entry's data" + at(end.value()) + " runs into the next header",
                            e.name);
        if (Status s = checkDescriptor(f, end.value(), next, e); !s)
            return s.error();
        pos = next;
    }
    if (byOffset.empty() && dir.offset != 0)
        return disagree(std::to_string(dir.offset) +
                        " bytes before the central directory, which lists no entry");

    std::vector<std::string> names;
    names.reserve(read.value().size());
    for (const CentralEntry& e : read.value())
        names.emplace_back(e.name);
    return names;
}

} // namespace quillora::docx::detail
