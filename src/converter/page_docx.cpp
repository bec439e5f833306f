#include "converter/page_docx.h"

#include "converter/converter.h"
#include "converter/fields.h"
#include "platform/file_descriptor.h"
#include "platform/folders.h"
#include "quillora/common/limits.h"
#include "quillora/docx/conversion.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillora::converter {

namespace {

using platform::FileDescriptor;

Error fail(std::string message) {
    return Error{std::move(message)};
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Whether `path` lies in the private temporary folder or is that folder. The
// page converts only what it wrote there; the comparison is made on canonical
// paths, so neither ".." nor a link inside the folder leads out of it.
bool inTemporaryFolder(const std::string& path) {
    const auto& temp = platform::systemUserFolders().temp;
    const auto canonical = platform::canonicalForm(path);
    if (!temp || !canonical)
        return false;
    return platform::within(canonical->native(), temp.value().native());
}

} // namespace

Status checkPagePaths(const std::string& docxPath, const std::string& outputDir) {
    // Relative paths would depend on the host's working folder, and one that
    // starts with "-" would reach the converter as an option.
    if (docxPath.empty() || docxPath[0] != '/')
        return fail("DOCX path must be absolute: " + docxPath);
    if (!inTemporaryFolder(docxPath))
        return fail("DOCX file must lie in the temporary folder: " + docxPath);
    if (!exists(docxPath))
        return fail("DOCX file not found: " + docxPath);
    if (outputDir.empty() || outputDir[0] != '/')
        return fail("Output directory must be absolute: " + outputDir);
    if (!inTemporaryFolder(outputDir))
        return fail("Output directory must lie in the temporary folder: " + outputDir);
    if (!exists(outputDir))
        return fail("Output directory not found: " + outputDir);
    return Status{};
}

std::optional<std::string> fileStem(std::string_view path) {
    std::string_view last;
    for (const std::string_view part : fieldsOf(path, '/'))
        if (!part.empty() && part != ".")
            last = part;
    if (last.empty() || last == "..")
        return std::nullopt;
    const size_t dot = last.rfind('.');
    std::string stem(dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot));
    if (!g_utf8_validate(stem.data(), static_cast<gssize>(stem.size()), nullptr))
        return std::nullopt;
    return stem;
}

constexpr std::size_t kMaxDocxBytes = kMaxFileBytes;

Result<std::vector<std::uint8_t>> readDocx(const std::string& docxPath) {
    const auto cannotRead = [&](int error) {
        return fail("DOCX file cannot be read: " + docxPath + ": " + g_strerror(error));
    };
    const std::string tooLarge = "DOCX file is larger than 50 MiB: " + docxPath;
    const auto canonical = platform::canonicalForm(docxPath);
    if (!canonical)
        return cannotRead(ENOENT);
    // The path was checked in its canonical form; a link that has taken the
    // file's place since is not followed. O_NONBLOCK keeps a FIFO from
    // blocking the worker at open.
    FileDescriptor fd(
        open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid())
        return cannotRead(errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return cannotRead(errno);
    if (S_ISDIR(st.st_mode))
        return cannotRead(EISDIR);
    if (!S_ISREG(st.st_mode))
        return fail("DOCX file cannot be read: " + docxPath + ": not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxDocxBytes)
        return fail(tooLarge);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > kMaxDocxBytes)
                return fail(tooLarge);
            bytes.resize(std::min(bytes.size() + 65536, kMaxDocxBytes + 1));
        }
        const ssize_t n = read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return cannotRead(errno);
        }
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    if (filled > kMaxDocxBytes)
        return fail(tooLarge);
    bytes.resize(filled);
    return bytes;
}

Result<std::vector<std::uint8_t>> packageForConverter(std::span<const std::uint8_t> docx) {
    return docx::prepareForConversion(docx);
}

} // namespace quillora::converter
