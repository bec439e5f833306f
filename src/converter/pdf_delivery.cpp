/*
 * Copies the converter's PDF into the output folder. It writes a side file there under a fresh
 * name, flushes it and renames it over the final name, so an older PDF of that name is only ever
 * replaced whole. A missing or non-regular source gives nullopt before the folder is touched. Any
 * later failure removes the side file and becomes a conversion failure naming `shown`.
 */
#include "converter/pdf_delivery.h"

#include "converter/sandbox.h"
#include "platform/file_descriptor.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace quillora::converter {

using platform::FileDescriptor;

std::optional<Status> deliverPdf(const std::string& from, const std::string& folder,
                                 const std::string& name, const std::string& shown) {
    // O_NOFOLLOW makes a link at `from` fail to open, and O_NONBLOCK keeps a FIFO there from
    // blocking; both end in nullopt, like a folder.
    FileDescriptor source(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!source.valid() || fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const auto failed = [&](int error) -> Status {
        return conversionFailure("cannot write " + shown + ": " + g_strerror(error));
    };
    FileDescriptor dir(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return failed(errno);
    struct stat old {};
    const bool replacing =
        fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    std::string side;
    FileDescriptor target;
    // Only EEXIST moves on to another side name, at most 100 times; any other error stops at once.
    for (int attempt = 0; attempt < 100 && !target.valid(); ++attempt) {
        side = platform::sideName(name);
        target = FileDescriptor(openat(dir.get(), side.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!target.valid() && errno != EEXIST)
            break;
    }
    if (!target.valid())
        return failed(errno);
    bool ok = !replacing || fchmod(target.get(), old.st_mode & 07777) == 0;
    std::vector<std::uint8_t> buffer(65536);
    while (ok) {
        const ssize_t n = read(source.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = platform::writeAll(target.get(), buffer.data(), static_cast<size_t>(n));
    }
    ok = ok && fsync(target.get()) == 0;
    // reset() is evaluated first, so it runs even when ok is already false, and its own failure
    // also fails the delivery.
    ok = target.reset() && ok;
    if (ok && renameat(dir.get(), side.c_str(), dir.get(), name.c_str()) == 0)
        return Status{};
    const int error = errno;
    unlinkat(dir.get(), side.c_str(), 0);
    return failed(error);
}

} // namespace quillora::converter
