/*
 * Reads a package's ZIP into memory as entries and writes entries back as a ZIP, both through
 * libzip over memory sources. Reading first cross-checks libzip's central directory against a
 * separate scan by soleDirectoryNames, then stats and inflates each entry under the entry-count,
 * per-entry and whole-package byte limits. It also rejects nameless, repeated, case-clashing and
 * encrypted entries. Writing stores each entry uncompressed with one fixed time stamp, then reads
 * the finished bytes back from the kept source. cleanNestedPackages recurses through parts that
 * start like a ZIP, handing each to the caller's `clean` and passing the shrinking byte budget
 * down and back up through Nesting.
 */
#include "package.h"

#include "markup.h"
#include "quillora/common/handle.h"
#include "zip_structure.h"

#include <zip.h>

#include <algorithm>
#include <map>

namespace quillora::docx::detail {
namespace {

using ZipPtr = Handle<zip_t, zip_discard>;
using ZipFilePtr = Handle<zip_file_t, zip_fclose>;
using SourcePtr = Handle<zip_source_t, zip_source_free>;

// 1 January 2025, so that the same document always gives the same bytes.
constexpr time_t kEntryTime = 1735689600;

// The message keeps libzip's words after the colon as it always did; they are the cause too, so
// that a log need not take the message apart.
Error zipError(const std::string& what, zip_error_t* error, std::string where = {}) {
    const std::string reason = zip_error_strerror(error);
    return Error{what + ": " + reason, reason, std::move(where)};
}

// Takes the error that libzip recorded on the archive by its last failing call.
Error archiveError(const std::string& what, zip_t* archive, std::string where = {}) {
    return zipError(what, zip_get_error(archive), std::move(where));
}

Error entryError(const std::string& message, const std::string& entry) {
    return Error{message, {}, entry};
}

// An archive over a memory source; the source stays ours too (the archive holds its own
// reference), so a written archive's bytes can be read from it after closing.
struct Archive {
    SourcePtr source; // destroyed after the archive
    ZipPtr archive;
};

// Serves both directions: the template's bytes with ZIP_RDONLY for reading, or a null, empty
// buffer with ZIP_TRUNCATE for a new archive to write; the 0 passed to zip_source_buffer_create
// leaves the buffer's freeing to the caller.
Result<Archive> openArchive(const void* data, std::size_t size, int flags,
                            const std::string& what) {
    zip_error_t error;
    zip_error_init(&error);
    Archive a;
    a.source.reset(zip_source_buffer_create(data, size, 0, &error));
    // When the source cannot be made, the archive stays empty and the source's error, already in
    // `error`, is reported below.
    if (a.source)
        a.archive.reset(zip_open_from_source(a.source.get(), flags, &error));
    if (!a.archive) {
        Error e = zipError(what, &error);
        zip_error_fini(&error);
        return e;
    }
    zip_error_fini(&error);
    // Adds a reference of our own, so that zip_close, which drops the archive's reference, leaves
    // the source alive for writeStoredPackage to read the written bytes from.
    zip_source_keep(a.source.get());
    return a;
}

} // namespace

Result<std::vector<Entry>> readPackage(std::span<const std::uint8_t> zip, const FillLimits& limits,
                                       std::string_view noun) {
    const std::string subject = "The " + std::string(noun);
    auto opened =
        openArchive(zip.data(), zip.size(), ZIP_RDONLY, subject + " cannot be read as a ZIP file");
    if (!opened)
        return opened.error();
    const ZipPtr& archive = opened.value().archive;

    // Flag 0 counts the entries as the file holds them.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return archiveError(subject + " cannot be read as a ZIP file", archive.get());
    // Checked before anything is inflated, so an archive with too many entries costs nothing more.
    if (static_cast<std::size_t>(count) > limits.maxEntries)
        return Error{subject + " has too many ZIP entries (" + std::to_string(count) +
                     ", at most " + std::to_string(limits.maxEntries) + ")"};

    // libzip takes one of the directories a crafted file may hold, LibreOffice perhaps another: the
    // file is read only when it has one, its local headers agree, and libzip reads it as it stands.
    auto directory = soleDirectoryNames(zip);
    if (!directory) {
        Error e = directory.error();
        e.message = subject + " cannot be read as a ZIP file: " + e.message;
        return e;
    }
    const std::vector<std::string>& stored = directory.value();
    // A different count means libzip took another central directory than the scan found.
    if (stored.size() != static_cast<std::size_t>(count))
        return Error{subject + " cannot be read as a ZIP file: " + std::string(kTwoDirectories),
                     "libzip reads another central directory"};
    // Raw names are compared byte for byte at each index, so the order of the entries must agree
    // as well.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char* name = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
        if (!name || stored[i] != name)
            return Error{subject + " cannot be read as a ZIP file: " + std::string(kNamedTwoWays),
                         "libzip reads the name \"" + std::string(name ? name : "") + "\"",
                         stored[i]};
    }

    std::vector<Entry> entries;
    // Every name in lower case, and how it stands: a package's part names ignore case, and parts
    // that differ only in case would each be taken for all of them.
    std::map<std::string, std::string, std::less<>> names;
    std::size_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return archiveError("A ZIP entry of the " + std::string(noun) + " cannot be read",
                                archive.get());
        Entry entry{st.name, {}};
        // Keyed by lower-case name: "word/a.xml" then "word/A.xml" leaves `first` false with
        // named->second "word/a.xml", which differs from the new name and so gives the case error;
        // a second "word/a.xml" is equal and reads as standing twice.
        const auto [named, first] = names.emplace(lowered(entry.name), entry.name);
        if (entry.name.empty() || (!first && named->second == entry.name))
            return entryError(subject + "'s ZIP entry \"" + entry.name +
                                  "\" is nameless or stands twice",
                              entry.name);
        if (!first)
            return entryError(subject + "'s ZIP entries \"" + named->second + "\" and \"" +
                                  entry.name + "\" differ only in letter case",
                              entry.name);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return entryError(subject + "'s ZIP entry \"" + entry.name + "\" is encrypted",
                              entry.name);
        // The declared size only fails early; the loop below enforces the limit on the bytes
        // actually inflated.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.maxEntryBytes)
            return entryError(subject + "'s ZIP entry \"" + entry.name + "\" is too large",
                              entry.name);
        ZipFilePtr file(zip_fopen_index(archive.get(), i, 0));
        if (!file)
            return archiveError(subject + "'s ZIP entry \"" + entry.name + "\" cannot be read",
                                archive.get(), entry.name);
        // Read until the end whatever the directory claims, but never past the limits: the
        // declared size of a crafted entry may lie.
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0)
                return zipError(subject + "'s ZIP entry \"" + entry.name + "\" cannot be read",
                                zip_file_get_error(file.get()), entry.name);
            if (n == 0)
                break;
            const auto got = static_cast<std::size_t>(n);
            // The size is checked before appending, so an entry never holds more than
            // maxEntryBytes, while `total` sums every entry read so far.
            if (entry.data.size() + got > limits.maxEntryBytes)
                return entryError(subject + "'s ZIP entry \"" + entry.name + "\" is too large",
                                  entry.name);
            total += got;
            if (total > limits.maxPackageBytes)
                return Error{subject + " inflates to more than " +
                             std::to_string(limits.maxPackageBytes >> 20) + " MiB"};
            entry.data.append(buffer, got);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<std::vector<std::uint8_t>> writeStoredPackage(const std::vector<Entry>& entries) {
    auto opened = openArchive(nullptr, 0, ZIP_TRUNCATE, "The document cannot be written");
    if (!opened)
        return opened.error();
    ZipPtr& archive = opened.value().archive;
    zip_source_t* sink = opened.value().source.get();

    for (const Entry& entry : entries) {
        zip_int64_t index = -1;
        // A name ending in "/" becomes a folder entry without data; any other entry gets a source
        // over its bytes.
        if (entry.name.back() == '/') {
            index = zip_dir_add(archive.get(), entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The entries outlive zip_close, which is when libzip reads them.
            zip_source_t* data =
                zip_source_buffer(archive.get(), entry.data.data(), entry.data.size(), 0);
            if (!data)
                return archiveError("The document cannot be written", archive.get());
            index = zip_file_add(archive.get(), entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // zip_file_add failed, so the archive never took the source and it must be freed
                // here; once added, the archive owns it.
                zip_source_free(data);
                return archiveError("The document cannot be written", archive.get());
            }
            if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                         ZIP_CM_STORE, 0) != 0)
                return archiveError("The document cannot be written", archive.get());
        }
        // `index` < 0 here catches a failed zip_dir_add; the fixed time stamp makes equal entries
        // give equal bytes.
        if (index < 0 ||
            zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), kEntryTime, 0) != 0)
            return archiveError("The document cannot be written", archive.get());
    }
    // zip_close compresses nothing (every file is stored) and writes the whole archive into the
    // kept source; on failure the archive stays open and ZipPtr discards it.
    if (zip_close(archive.get()) != 0)
        return archiveError("The document cannot be written", archive.get());
    // Released so that ZipPtr does not discard an archive zip_close already freed.
    archive.release(); // closed and freed by zip_close

    std::vector<std::uint8_t> bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    // The source now holds the written archive: its size comes from the stat, and it must be
    // opened before reading.
    if (zip_source_stat(sink, &st) != 0 || zip_source_open(sink) != 0)
        return zipError("The document cannot be written", zip_source_error(sink));
    bytes.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t n = zip_source_read(sink, bytes.data(), bytes.size());
    zip_source_close(sink);
    // A short read counts as a failure, so no partial archive is returned.
    if (n < 0 || static_cast<std::size_t>(n) != bytes.size())
        return zipError("The document cannot be written", zip_source_error(sink));
    return bytes;
}

bool isZipPackage(std::string_view bytes) {
    return bytes.starts_with(std::string_view("PK\x03\x04", 4));
}

// The nested packages share what the outer entries left of the package budget; std::min keeps the
// subtraction from wrapping: a 100 MiB limit with 30 MiB read leaves 70 MiB, with 120 MiB read it
// leaves 0.
Nesting nestingIn(const std::vector<Entry>& entries, const FillLimits& limits, std::string noun) {
    std::size_t inflated = 0;
    for (const Entry& e : entries)
        inflated += e.data.size();
    Nesting nesting{limits, std::move(noun)};
    nesting.limits.maxPackageBytes -= std::min(inflated, limits.maxPackageBytes);
    return nesting;
}

Result<bool>
cleanNestedPackages(std::vector<Entry>& entries, Nesting& nesting,
                    const std::function<Result<bool>(std::vector<Entry>&, Nesting&)>& clean) {
    bool changed = false;
    for (Entry& e : entries) {
        // Folder entries are skipped; a part is taken for a package by its first bytes alone,
        // whatever its name.
        if (e.name.ends_with('/') || !isZipPackage(e.data))
            continue;
        const std::string shown = nesting.path + e.name;
        const std::string noun = nesting.noun + "'s part \"" + shown + "\"";
        // Checked before reading: the document is depth 0, so packages at depths 1 to 4 are read
        // and a part found inside one at depth 4 is refused.
        if (nesting.depth >= kMaxNestedPackages) {
            return nesting.containerError(Error{"The " + noun + " nests packages more than " +
                                                    std::to_string(kMaxNestedPackages) + " deep",
                                                {},
                                                shown});
        }
        auto read = readPackage(
            std::span(reinterpret_cast<const std::uint8_t*>(e.data.data()), e.data.size()),
            nesting.limits, noun);
        if (!read) {
            Error error = read.error();
            // The inner entry's name is joined under the part's path: "word/a.docx" with
            // "word/document.xml" gives "word/a.docx/word/document.xml".
            error.where = error.where.empty() ? shown : shown + "/" + error.where;
            return nesting.containerError(std::move(error));
        }
        std::vector<Entry> inner = std::move(read).value();
        // The deeper budget is what is left after the inner package's own entries.
        Nesting deeper = nestingIn(inner, nesting.limits, nesting.noun);
        deeper.path = shown + "/";
        deeper.depth = nesting.depth + 1;
        deeper.containerError = nesting.containerError;
        auto cleaned = clean(inner, deeper);
        // The remaining budget is copied back before the result is checked, so later sibling parts
        // see what this package and those inside it consumed.
        nesting.limits.maxPackageBytes = deeper.limits.maxPackageBytes;
        if (!cleaned)
            return cleaned.error();
        // An unchanged package keeps its original bytes and is not rewritten.
        if (!cleaned.value())
            continue;
        auto written = writeStoredPackage(inner);
        if (!written)
            return nesting.containerError(written.error());
        // The part's bytes are replaced by the stored ZIP of its cleaned entries.
        e.data.assign(written.value().begin(), written.value().end());
        changed = true;
    }
    return changed;
}

} // namespace quillora::docx::detail
