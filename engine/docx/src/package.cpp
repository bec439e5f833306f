#include "package.h"

#include <zip.h>

#include <memory>
#include <set>

namespace quillora::docx::detail {
namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct SourceFreer {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, FileCloser>;
using SourcePtr = std::unique_ptr<zip_source_t, SourceFreer>;

// 1 January 2025, so that the same document always gives the same bytes.
constexpr time_t kEntryTime = 1735689600;

Error zipError(const std::string& what, zip_error_t* error) {
    Error e{what + ": " + zip_error_strerror(error)};
    return e;
}

Error archiveError(const std::string& what, zip_t* archive) {
    return zipError(what, zip_get_error(archive));
}

} // namespace

Result<std::vector<Entry>> readPackage(std::span<const std::uint8_t> zip,
                                       const FillLimits& limits) {
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr source(zip_source_buffer_create(zip.data(), zip.size(), 0, &error));
    if (!source) {
        Error e = zipError("The template cannot be read as a ZIP file", &error);
        zip_error_fini(&error);
        return e;
    }
    ZipPtr archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!archive) {
        Error e = zipError("The template cannot be read as a ZIP file", &error);
        zip_error_fini(&error);
        return e;
    }
    zip_error_fini(&error);
    source.release(); // the archive owns it now

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return archiveError("The template cannot be read as a ZIP file", archive.get());
    if (static_cast<std::size_t>(count) > limits.maxEntries)
        return Error{"The template has too many ZIP entries (" + std::to_string(count) +
                     ", at most " + std::to_string(limits.maxEntries) + ")"};

    std::vector<Entry> entries;
    std::set<std::string, std::less<>> names;
    std::size_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return archiveError("A ZIP entry of the template cannot be read", archive.get());
        Entry entry{st.name, {}};
        if (entry.name.empty() || !names.insert(entry.name).second)
            return Error{"The template's ZIP entry \"" + entry.name +
                         "\" is nameless or stands twice"};
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return Error{"The template's ZIP entry \"" + entry.name + "\" is encrypted"};
        if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.maxEntryBytes)
            return Error{"The template's ZIP entry \"" + entry.name + "\" is too large"};
        ZipFilePtr file(zip_fopen_index(archive.get(), i, 0));
        if (!file)
            return archiveError("The template's ZIP entry \"" + entry.name + "\" cannot be read",
                                archive.get());
        // Read until the end whatever the directory claims, but never past the limits: the
        // declared size of a crafted entry may lie.
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0)
                return zipError("The template's ZIP entry \"" + entry.name + "\" cannot be read",
                                zip_file_get_error(file.get()));
            if (n == 0)
                break;
            const auto got = static_cast<std::size_t>(n);
            if (entry.data.size() + got > limits.maxEntryBytes)
                return Error{"The template's ZIP entry \"" + entry.name + "\" is too large"};
            total += got;
            if (total > limits.maxPackageBytes)
                return Error{"The template inflates to more than " +
                             std::to_string(limits.maxPackageBytes >> 20) + " MiB"};
            entry.data.append(buffer, got);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<std::vector<std::uint8_t>> writeStoredPackage(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr sink(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!sink) {
        Error e = zipError("The document cannot be written", &error);
        zip_error_fini(&error);
        return e;
    }
    ZipPtr archive(zip_open_from_source(sink.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        Error e = zipError("The document cannot be written", &error);
        zip_error_fini(&error);
        return e;
    }
    zip_error_fini(&error);
    zip_source_keep(sink.get()); // the bytes are read from it after the archive is closed

    for (const Entry& entry : entries) {
        zip_int64_t index = -1;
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
                zip_source_free(data);
                return archiveError("The document cannot be written", archive.get());
            }
            if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                         ZIP_CM_STORE, 0) != 0)
                return archiveError("The document cannot be written", archive.get());
        }
        if (index < 0 ||
            zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), kEntryTime, 0) != 0)
            return archiveError("The document cannot be written", archive.get());
    }
    if (zip_close(archive.get()) != 0)
        return archiveError("The document cannot be written", archive.get());
    archive.release(); // closed and freed by zip_close

    std::vector<std::uint8_t> bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(sink.get(), &st) != 0 || zip_source_open(sink.get()) != 0)
        return zipError("The document cannot be written", zip_source_error(sink.get()));
    bytes.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t n = zip_source_read(sink.get(), bytes.data(), bytes.size());
    zip_source_close(sink.get());
    if (n < 0 || static_cast<std::size_t>(n) != bytes.size())
        return zipError("The document cannot be written", zip_source_error(sink.get()));
    return bytes;
}

} // namespace quillora::docx::detail
