#include "plugins/fs/fs.h"

#include "shell/args.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace quillora::plugins {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now; a failed close (a deferred write error) is reported as errno.
    bool reset() {
        int fd = m_fd;
        m_fd = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int m_fd;
};

Error failure(const char* action, const std::string& shown, int error) {
    return Error{std::string("failed to ") + action + " " + shown + ": " + g_strerror(error)};
}

Error notRegular(const char* action, const std::string& shown) {
    return Error{std::string("failed to ") + action + " " + shown + ": not a regular file"};
}

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

Result<std::vector<std::uint8_t>> readWhole(const fs::path& path, const std::string& shown) {
    // O_NONBLOCK keeps a FIFO in the scope from blocking the worker at open.
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        return failure("read", shown, errno);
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

// Writes a file that did not exist; a partial file is removed again.
Status writeNew(const fs::path& target, const std::vector<std::uint8_t>& bytes,
                const std::string& shown, int extraFlags, bool& existed) {
    existed = false;
    FileDescriptor fd(
        open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | extraFlags, 0666));
    if (!fd.valid()) {
        existed = errno == EEXIST;
        return failure("write", shown, errno);
    }
    if (!writeAll(fd.get(), bytes) || !fd.reset()) {
        int error = errno;
        unlink(target.c_str());
        return failure("write", shown, error);
    }
    return {};
}

// Replaces an existing file's content through a sibling file that is renamed
// over it, so a failed write (a full disk) leaves the old content whole.
Status replaceExisting(const fs::path& target, const struct stat& old,
                       const std::vector<std::uint8_t>& bytes, const std::string& shown) {
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid())
        return failure("write", shown, errno);
    bool ok = fchmod(fd.get(), old.st_mode & 07777) == 0 && writeAll(fd.get(), bytes) &&
              fsync(fd.get()) == 0;
    ok = fd.reset() && ok;
    if (ok && rename(pattern.c_str(), target.c_str()) == 0)
        return {};
    int error = errno;
    unlink(pattern.c_str());
    return failure("write", shown, error);
}

Status writeWhole(const fs::path& target, const std::vector<std::uint8_t>& bytes,
                  const WriteOptions& o, const std::string& shown) {
    bool existed = false;
    if (o.createNew)
        return writeNew(target, bytes, shown, 0, existed);
    if (o.append) {
        FileDescriptor fd(
            open(target.c_str(),
                 O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | (o.create ? O_CREAT : 0), 0666));
        if (!fd.valid())
            return failure("write", shown, errno);
        if (!writeAll(fd.get(), bytes) || !fd.reset())
            return failure("write", shown, errno);
        return {};
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT || !o.create)
                return failure("write", shown, errno);
            Status written = writeNew(target, bytes, shown, O_NOCTTY, existed);
            if (!existed)
                return written;
            continue; // created meanwhile by someone else: replace it
        }
        if (S_ISDIR(st.st_mode))
            return failure("write", shown, EISDIR);
        if (!S_ISREG(st.st_mode))
            return notRegular("write", shown);
        return replaceExisting(target, st, bytes, shown);
    }
    return failure("write", shown, EEXIST);
}

std::optional<std::string> decodeUriComponent(const std::string& text) {
    char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
    if (!decoded)
        return std::nullopt;
    std::string out = decoded;
    g_free(decoded);
    return out;
}

} // namespace

void FsPlugin::initialise(const config::Context& context) {
    if (!m_scope->configured())
        m_scope->setRoots(FsScope::rootsFor(platform::systemUserFolders(), context.fsScope));
}

shell::CommandTable FsPlugin::commands() {
    return {
        {"read_file", [this](shell::Invocation& inv) { readFile(inv); }, true},
        {"write_file", [this](shell::Invocation& inv) { writeFile(inv); }, true},
    };
}

void FsPlugin::readFile(shell::Invocation& inv) const {
    const std::string path = shell::requireString(inv.args, "path", inv.command);
    auto target = m_scope->resolve(path);
    if (!target)
        return inv.responder.reject("forbidden path: " + path);
    auto bytes = readWhole(*target, path);
    if (!bytes)
        return inv.responder.reject(bytes.error().message);
    inv.responder.resolveBytes(std::move(bytes).value());
}

void FsPlugin::writeFile(shell::Invocation& inv) const {
    if (!inv.rawBody)
        return inv.responder.reject("write_file takes the file's bytes as the request body");
    auto header = inv.headers.find("path");
    if (header == inv.headers.end())
        return inv.responder.reject(
            "write_file needs the file's path in the \"path\" request header");
    auto path = decodeUriComponent(header->second);
    if (!path) {
        return inv.responder.reject("write_file: the \"path\" request header is not a valid "
                                    "percent-encoded path: " +
                                    header->second);
    }
    auto target = m_scope->resolve(*path);
    if (!target)
        return inv.responder.reject("forbidden path: " + *path);
    Status written = writeWhole(*target, inv.body, parseWriteOptions(inv.headers), *path);
    if (!written)
        return inv.responder.reject(written.error().message);
    inv.responder.resolve(nullptr);
}

} // namespace quillora::plugins
