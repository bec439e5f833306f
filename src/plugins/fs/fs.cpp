#include "plugins/fs/fs.h"

#include "platform/file_descriptor.h"
#include "platform/folders.h"
#include "quillora/common/glib_handle.h"
#include "quillora/common/limits.h"
#include "shell/args.h"
#include "shell/downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>

namespace quillora::plugins {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using platform::FileDescriptor;

Error failure(const char* action, const std::string& shown, int error) {
    return Error{std::string("failed to ") + action + " " + shown + ": " + g_strerror(error)};
}

Error notRegular(const char* action, const std::string& shown) {
    return Error{std::string("failed to ") + action + " " + shown + ": not a regular file"};
}

// The answer to a failed open of a final name with O_NOFOLLOW: ELOOP then
// means that the name is a symbolic link, which is never followed.
Error openFailure(const char* action, const std::string& shown, int error) {
    return error == ELOOP ? notRegular(action, shown) : failure(action, shown, error);
}

// The folder that holds a scoped path, open, and the path's final name.
struct Place {
    FileDescriptor folder;
    std::string name;
};

// Opens the folder holding `target` from its base down, one component at a
// time and never through a symbolic link, so that a folder swapped for a link
// after the scope check cannot lead the file work out of the scope.
Result<Place> openPlace(const ScopedPath& target, const char* action, const std::string& shown) {
    fs::path base = target.base;
    fs::path relative = target.relative;
    if (relative.empty()) { // the admitting folder itself
        relative = base.filename();
        base = base.parent_path();
    }
    FileDescriptor folder(open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return failure(action, shown, errno);
    for (const auto& part : relative.parent_path()) {
        if (part == "." || part == "..")
            return failure(action, shown, EINVAL);
        FileDescriptor next(
            openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return failure(action, shown, errno);
        folder = std::move(next);
    }
    return Place{std::move(folder), relative.filename().string()};
}

Result<std::vector<std::uint8_t>> readWhole(const ScopedPath& target, const std::string& shown) {
    auto place = openPlace(target, "read", shown);
    if (!place)
        return place.error();
    // O_NONBLOCK keeps a FIFO in the scope from blocking the worker at open.
    FileDescriptor fd(openat(place.value().folder.get(), place.value().name.c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid())
        return openFailure("read", shown, errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return failure("read", shown, errno);
    if (S_ISDIR(st.st_mode))
        return failure("read", shown, EISDIR);
    if (!S_ISREG(st.st_mode))
        return notRegular("read", shown);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t filled = 0;
        for (;;) {
            if (filled == bytes.size())
                bytes.resize(bytes.size() + 65536);
            ssize_t n = read(fd.get(), bytes.data() + filled, bytes.size() - filled);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return failure("read", shown, errno);
            }
            if (n == 0)
                break;
            filled += static_cast<size_t>(n);
        }
        bytes.resize(filled);
    } catch (const std::bad_alloc&) {
        return Error{"failed to read " + shown + ": the file is too large to hold in memory (" +
                     std::to_string(st.st_size) + " bytes)"};
    }
    return bytes;
}

struct WriteOptions {
    bool append = false;
    bool create = true;
    bool createNew = false;
};

WriteOptions parseWriteOptions(const std::map<std::string, std::string>& headers) {
    WriteOptions o;
    auto it = headers.find("options");
    if (it == headers.end())
        return o;
    json j = json::parse(it->second, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object())
        return o;
    auto flag = [&](const char* key, bool fallback) {
        auto v = j.find(key);
        return v != j.end() && v->is_boolean() ? v->get<bool>() : fallback;
    };
    o.append = flag("append", false);
    o.create = flag("create", true);
    o.createNew = flag("createNew", false);
    return o;
}

// Flags of every open of a final name for writing: a link there is never
// followed, and no terminal becomes the worker's.
constexpr int kWriteFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

// Writes a file that did not exist; a partial file is removed again.
Status writeNew(const Place& place, const std::vector<std::uint8_t>& bytes,
                const std::string& shown, bool& existed) {
    existed = false;
    FileDescriptor fd(
        openat(place.folder.get(), place.name.c_str(), kWriteFlags | O_CREAT | O_EXCL, 0666));
    if (!fd.valid()) {
        existed = errno == EEXIST;
        return failure("write", shown, errno);
    }
    if (!platform::writeAll(fd.get(), bytes.data(), bytes.size()) || !fd.reset()) {
        int error = errno;
        unlinkat(place.folder.get(), place.name.c_str(), 0);
        return failure("write", shown, error);
    }
    return {};
}

Status appendTo(const Place& place, const std::vector<std::uint8_t>& bytes, bool create,
                const std::string& shown) {
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader
    // (without one it fails with ENXIO, as a device file without its device does).
    FileDescriptor fd(openat(place.folder.get(), place.name.c_str(),
                             kWriteFlags | O_APPEND | O_NONBLOCK | (create ? O_CREAT : 0), 0666));
    if (!fd.valid())
        return errno == ENXIO ? notRegular("write", shown) : openFailure("write", shown, errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return failure("write", shown, errno);
    if (!S_ISREG(st.st_mode))
        return notRegular("write", shown);
    if (!platform::writeAll(fd.get(), bytes.data(), bytes.size()) || !fd.reset())
        return failure("write", shown, errno);
    return {};
}

// Writes `bytes` into a fresh hidden file beside `name` in `folder`
// (platform::sideName), flushed to disk and closed, and answers its name. The
// file gets `exactMode` when given, else the creation mode 0666 under the
// umask. A failure removes it again and is reported for `shown`.
Result<std::string> writeSideFile(int folder, const std::string& name,
                                  const std::vector<std::uint8_t>& bytes,
                                  std::optional<mode_t> exactMode, const std::string& shown) {
    std::string side;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        side = platform::sideName(name);
        fd = FileDescriptor(
            openat(folder, side.c_str(), kWriteFlags | O_CREAT | O_EXCL, exactMode ? 0600 : 0666));
        if (!fd.valid() && errno != EEXIST)
            break;
    }
    if (!fd.valid())
        return failure("write", shown, errno);
    bool ok = (!exactMode || fchmod(fd.get(), *exactMode) == 0) &&
              platform::writeAll(fd.get(), bytes.data(), bytes.size()) && fsync(fd.get()) == 0;
    ok = fd.reset() && ok;
    if (ok)
        return side;
    const int error = errno;
    unlinkat(folder, side.c_str(), 0);
    return failure("write", shown, error);
}

// Replaces an existing file's content through a side file that is renamed over
// it in the same open folder, so a failed write (a full disk) leaves the old
// content whole.
Status replaceExisting(const Place& place, const struct stat& old,
                       const std::vector<std::uint8_t>& bytes, const std::string& shown) {
    const int folder = place.folder.get();
    auto side = writeSideFile(folder, place.name, bytes, old.st_mode & 07777, shown);
    if (!side)
        return side.error();
    if (renameat(folder, side.value().c_str(), folder, place.name.c_str()) == 0)
        return {};
    const int error = errno;
    unlinkat(folder, side.value().c_str(), 0);
    return failure("write", shown, error);
}

// Renames `from` to `to` in `folder` unless `to` exists (EEXIST then), so that
// a file that appeared there meanwhile is never replaced: with RENAME_NOREPLACE,
// else through a hard link, else (a file system with neither, as FAT and some
// network shares are, where a link is "Operation not permitted") by creating
// `to` exclusively, empty, and renaming `from` over that file of our own, so
// that the name still shows the file whole or not at all. Only a program killed
// between those two steps leaves an empty file under the name. False on
// failure, the reason in errno.
bool renameNoReplace(int folder, const char* from, const char* to) {
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (linkat(folder, from, folder, to, 0) == 0) {
        unlinkat(folder, from, 0);
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return false;
    FileDescriptor taken(openat(folder, to, kWriteFlags | O_CREAT | O_EXCL, 0600));
    if (!taken.valid() || !taken.reset())
        return false;
    if (renameat(folder, from, folder, to) == 0)
        return true;
    const int error = errno;
    unlinkat(folder, to, 0);
    errno = error;
    return false;
}

Status writeWhole(const ScopedPath& target, const std::vector<std::uint8_t>& bytes,
                  const WriteOptions& o, const std::string& shown) {
    auto opened = openPlace(target, "write", shown);
    if (!opened)
        return opened.error();
    const Place& place = opened.value();
    platform::removeStaleSideFiles(place.folder.get());
    bool existed = false;
    if (o.createNew)
        return writeNew(place, bytes, shown, existed);
    if (o.append)
        return appendTo(place, bytes, o.create, shown);
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st {};
        if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !o.create)
                return failure("write", shown, errno);
            Status written = writeNew(place, bytes, shown, existed);
            if (!existed)
                return written;
            continue; // created meanwhile by someone else: replace it
        }
        if (S_ISDIR(st.st_mode))
            return failure("write", shown, EISDIR);
        if (!S_ISREG(st.st_mode))
            return notRegular("write", shown);
        return replaceExisting(place, st, bytes, shown);
    }
    return failure("write", shown, EEXIST);
}

std::optional<std::string> decodeUriComponent(const std::string& text) {
    const GCharPtr decoded(g_uri_unescape_string(text.c_str(), nullptr));
    if (!decoded)
        return std::nullopt;
    return std::string(decoded.get());
}

} // namespace

void FsPlugin::initialise(const config::Context& context) {
    if (!m_scope->configured())
        m_scope->setRoots(FsScope::rootsFor(platform::systemUserFolders(), context.fsScope));
}

shell::CommandTable FsPlugin::commands() {
    return {
        {"read_file", [this](shell::Invocation& inv) { return readFile(inv); },
         shell::RunsOn::Worker},
        {"write_file", [this](shell::Invocation& inv) { return writeFile(inv); },
         shell::RunsOn::Worker},
        {"remove", [this](shell::Invocation& inv) { return remove(inv); }, shell::RunsOn::Worker},
        {"save_download", [this](shell::Invocation& inv) { return saveDownload(inv); },
         shell::RunsOn::Worker},
    };
}

shell::CommandResult FsPlugin::readFile(shell::Invocation& inv) const {
    const std::string path = shell::requireString(inv.args, "path", inv.command);
    auto target = m_scope->locate(path);
    if (!target)
        return Error{"forbidden path: " + path};
    auto bytes = readWhole(*target, path);
    if (!bytes)
        return bytes.error();
    return shell::Answer::bytes(std::move(bytes).value());
}

shell::CommandResult FsPlugin::writeFile(shell::Invocation& inv) const {
    if (!inv.rawBody)
        return Error{"write_file takes the file's bytes as the request body"};
    auto header = inv.headers.find("path");
    if (header == inv.headers.end())
        return Error{"write_file needs the file's path in the \"path\" request header"};
    auto path = decodeUriComponent(header->second);
    if (!path) {
        return Error{"write_file: the \"path\" request header is not a valid "
                     "percent-encoded path: " +
                     header->second};
    }
    auto target = m_scope->locate(*path);
    if (!target)
        return Error{"forbidden path: " + *path};
    Status written = writeWhole(*target, inv.body, parseWriteOptions(inv.headers), *path);
    if (!written)
        return written.error();
    return shell::Answer::json(nullptr);
}

shell::CommandResult FsPlugin::remove(shell::Invocation& inv) const {
    const std::string path = shell::requireString(inv.args, "path", inv.command);
    auto target = m_scope->locate(path);
    if (!target)
        return Error{"forbidden path: " + path};
    auto place = openPlace(*target, "remove", path);
    if (!place)
        return place.error();
    const int folder = place.value().folder.get();
    const char* name = place.value().name.c_str();
    // Only a regular file goes, never a folder or a device.
    struct stat st {};
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure("remove", path, errno);
    if (!S_ISREG(st.st_mode))
        return notRegular("remove", path);
    if (unlinkat(folder, name, 0) != 0)
        return failure("remove", path, errno);
    return shell::Answer::json(nullptr);
}

// A file the page made, saved into the Downloads folder under the download
// naming rule; answers the path once the whole file is there. The bytes go to
// a hidden side file first, which is flushed and then renamed to its name, so
// that a download cut short (a full disk, a killed program) never leaves part
// of a file under a download's name; download names are never hidden, so a
// side file is never taken for one. Each file is its own command, so any
// number of them can run at once: a name taken by another save in the
// meantime moves this one on to the next free name.
shell::CommandResult FsPlugin::saveDownload(shell::Invocation& inv) const {
    if (!inv.rawBody)
        return Error{"save_download takes the file's bytes as the request body"};
    if (inv.body.size() > kMaxFileBytes)
        return Error{"The file is larger than 50 MiB and was not saved."};
    auto header = inv.headers.find("name");
    if (header == inv.headers.end())
        return Error{"save_download needs the file's name in the \"name\" request header"};
    auto name = decodeUriComponent(header->second);
    if (!name)
        return Error{"save_download: the \"name\" request header is not percent-encoded text"};
    const auto found = platform::pageDownloadsFolder(platform::FolderSources::fromSystem());
    if (!found)
        return found.error();
    const fs::path& folder = found.value();
    FileDescriptor opened(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid())
        return failure("write", folder.string(), errno);
    const int dir = opened.get();
    platform::removeStaleSideFiles(dir);
    fs::path destination = shell::downloadDestination(folder, *name);
    auto side = writeSideFile(dir, destination.filename().string(), inv.body, std::nullopt,
                              destination.string());
    if (!side)
        return side.error();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        destination = shell::downloadDestination(folder, *name);
        if (renameNoReplace(dir, side.value().c_str(), destination.filename().c_str()))
            return shell::Answer::json(destination.string());
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    unlinkat(dir, side.value().c_str(), 0);
    return failure("write", destination.string(), error);
}

} // namespace quillora::plugins
