/*
 * Works out the user's folders from the environment, the password file and the GLib user folders,
 * then creates and checks the ones the program writes to. FolderSources::fromSystem() gathers the
 * raw values, and the resolving functions turn them into paths through baseFolder(),
 * sharedFolder() and canonicalForm(). Folders that must stay private go one of two ways:
 * ensurePrivateFolder() refuses a folder that fails its checks, while ensureOwnFolder() narrows
 * the mode of one the user owns. A separate group makes and finds hidden side files beside a saved
 * file and removes those left behind by saves that were cut short.
 */
#include "platform/folders.h"

#include "platform/file_descriptor.h"
#include "quillora/config.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace quillora::platform {

namespace fs = std::filesystem;

namespace {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool absolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// `value` when it is absolute, else `fallback` below the home folder; nullopt without either.
std::optional<fs::path> baseFolder(const std::string& value, const FolderSources& s,
                                   const char* fallback) {
    // Only an absolute value counts; a relative XDG variable is treated like an unset one.
    if (absolute(value))
        return fs::path(value);
    // The home check is repeated here because a FolderSources built by a caller need not come from
    // homeFolder().
    if (absolute(s.home))
        return fs::path(s.home) / fallback;
    return std::nullopt;
}

std::string specialDir(GUserDirectory which) {
    const char* v = g_get_user_special_dir(which);
    return v ? v : "";
}

// $HOME when it is absolute, else the password file's entry: a relative value
// would make every folder depend on the working folder.
std::string homeFolder() {
    std::string home = envValue("HOME");
    if (absolute(home))
        return home;
    // A password entry too large for this buffer, or a failed lookup, gives an empty home, and
    // every fallback that needs home then yields nullopt.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && absolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

// The XDG runtime folder is only trusted when it is what the basedir rules
// promise: an absolute folder of ours, closed to everyone else, writable.
bool usableRuntimeDir(const std::string& dir) {
    if (!absolute(dir))
        return false;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0)
        return false;
    // stat follows links, so a runtime variable naming a link to a private folder of the user's
    // still qualifies.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
           access(dir.c_str(), W_OK | X_OK) == 0;
}

// The canonical form of a user folder that may be shared with the page: nullopt
// when it is unset, relative, or holds the home folder ("/", home itself or a
// folder above it), where the page would reach the user's settings and the
// shell's start-up files.
std::optional<fs::path> sharedFolder(const std::string& value, const std::string& home) {
    // Comparing canonical forms means a link that points at home or at "/" is refused just like
    // the folder it leads to.
    auto folder = canonicalForm(value);
    if (!folder || *folder == "/")
        return std::nullopt;
    // The home folder lies within the candidate when the candidate is home or above it: with home
    // "/home/u", the candidate "/home" is refused but "/home/u/Desktop" is kept.
    if (auto h = canonicalForm(home); h && within(h->native(), folder->native()))
        return std::nullopt;
    return folder;
}

Result<fs::path> resolveTemp(const FolderSources& s) {
    const std::string id(config::kIdentifier);
    fs::path temp;
    if (usableRuntimeDir(s.runtimeDir)) {
        temp = fs::path(s.runtimeDir) / id;
    } else if (auto cache = baseFolder(s.cacheHome, s, ".cache")) {
        temp = *cache / id / "tmp";
    } else {
        return Error{"no temporary folder: neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME "
                     "names a usable folder"};
    }
    // The folder is created and checked before it is resolved, because its last part must be a
    // real folder, not a link.
    if (Status ready = ensurePrivateFolder(temp); !ready)
        return ready.error();
    // The result is returned in canonical form, so later within() checks compare it against other
    // canonical paths.
    if (auto canonical = canonicalForm(temp.lexically_normal().string()))
        return *canonical;
    return Error{"the temporary folder " + temp.string() + " cannot be resolved"};
}

} // namespace

FolderSources FolderSources::fromSystem() {
    FolderSources s;
    // homeFolder() rather than the bare $HOME, so home is always absolute or empty.
    s.home = homeFolder();
    s.configHome = envValue("XDG_CONFIG_HOME");
    s.runtimeDir = envValue("XDG_RUNTIME_DIR");
    s.cacheHome = envValue("XDG_CACHE_HOME");
    s.dataHome = envValue("XDG_DATA_HOME");
    s.desktop = specialDir(G_USER_DIRECTORY_DESKTOP);
    s.documents = specialDir(G_USER_DIRECTORY_DOCUMENTS);
    s.downloads = specialDir(G_USER_DIRECTORY_DOWNLOAD);
    return s;
}

std::optional<fs::path> canonicalForm(const std::string& path) {
    if (!absolute(path) || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and appends the rest unchanged,
    // so a folder that has not been created yet still gets a form.
    fs::path out = fs::weakly_canonical(fs::path(path), ec);
    if (ec)
        return std::nullopt;
    std::string text = out.string();
    // The size check keeps "/" itself as it is.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

Status ensurePrivateFolder(const fs::path& folder) {
    return ensurePrivateFolder(folder, "the temporary folder");
}

Status ensurePrivateFolder(const fs::path& folder, const std::string& what) {
    const std::string prefix = what + " " + folder.string() + " cannot be used: ";
    if (!folder.is_absolute())
        return Error{prefix + "it is not an absolute path"};
    const fs::path parent = folder.parent_path();
    // Missing parents get mode 0700; parents that already exist are left with the modes they have.
    if (g_mkdir_with_parents(parent.c_str(), 0700) != 0)
        return Error{prefix + "cannot create " + parent.string() + ": " + std::strerror(errno)};
    // An existing entry is accepted here and then checked by lstat, so a link or a file left at
    // this name fails as "not a folder" and is never followed.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error{prefix + std::strerror(errno)};
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return Error{prefix + std::strerror(errno)};
    if (!S_ISDIR(st.st_mode))
        return Error{prefix + "it is not a folder"};
    if (st.st_uid != geteuid())
        return Error{prefix + "it is not owned by the user"};
    if ((st.st_mode & 077) != 0)
        return Error{prefix + "other users have access to it"};
    return {};
}

UserFolders resolveUserFolders(const FolderSources& s) {
    UserFolders f;
    f.temp = resolveTemp(s);
    f.desktop = sharedFolder(s.desktop, s.home);
    f.document = sharedFolder(s.documents, s.home);
    f.download = sharedFolder(s.downloads, s.home);
    if (auto data = baseFolder(s.dataHome, s, ".local/share"))
        f.templates = *data / std::string(config::kIdentifier) / "templates";
    return f;
}

const UserFolders& systemUserFolders() {
    // A function-local static is set up once, even when several threads call this at the same
    // time; changes to the environment after the first call are not seen.
    static const UserFolders folders = resolveUserFolders(FolderSources::fromSystem());
    return folders;
}

Result<fs::path> configFolder(const FolderSources& s) {
    auto base = baseFolder(s.configHome, s, ".config");
    if (!base)
        return Error{"cannot determine the application configuration folder: no home folder"};
    return *base / std::string(config::kIdentifier);
}

Status ensureOwnFolder(const fs::path& folder, const std::string& what) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        // errno is saved before the message is built, since building the strings may allocate and
        // change errno.
        const int error = errno;
        return Error{"cannot create " + what + " " + folder.string() + ": " + std::strerror(error)};
    }
    // Through a descriptor, so the folder checked is the folder changed.
    FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    // The mode is narrowed only on a folder the user owns; a failed open or fstat skips the repair
    // and still counts as success.
    if (fd.valid() && fstat(fd.get(), &st) == 0 && st.st_uid == geteuid() &&
        (st.st_mode & 077) != 0) {
        // A refusal (a file system without modes) leaves the folder usable as before.
        (void)fchmod(fd.get(), 0700);
    }
    return {};
}

Result<fs::path> ensureConfigFolder() {
    auto folder = configFolder(FolderSources::fromSystem());
    if (!folder)
        return folder;
    if (Status ready = ensureOwnFolder(folder.value(), "the application configuration folder");
        !ready)
        return ready.error();
    return folder;
}

Result<WebViewFolders> ensureWebViewFolders(const FolderSources& s) {
    auto data = baseFolder(s.dataHome, s, ".local/share");
    auto cache = baseFolder(s.cacheHome, s, ".cache");
    if (!data || !cache)
        return Error{"cannot determine the web view's data folders: no home folder"};
    const std::string id(config::kIdentifier);
    WebViewFolders folders{*data / id / "webview", *cache / id / "webview"};
    for (const auto& f : {folders.data, folders.cache}) {
        // The application folder too: it may exist from before, open to others.
        for (const auto& each : {f.parent_path(), f}) {
            if (Status ready = ensureOwnFolder(each, "the web view's folder"); !ready)
                return ready.error();
        }
    }
    return folders;
}

Result<fs::path> ensureConverterFolder(const FolderSources& s) {
    auto cache = baseFolder(s.cacheHome, s, ".cache");
    if (!cache)
        return Error{"cannot determine the converter's folder: no home folder"};
    const fs::path app = *cache / std::string(config::kIdentifier);
    // The shared application folder is repaired, but the converter's own folder below it must pass
    // the stricter refusal check.
    if (Status ready = ensureOwnFolder(app, "the application's cache folder"); !ready)
        return ready.error();
    const fs::path folder = app / "converter";
    if (Status ready = ensurePrivateFolder(folder, "the converter's folder"); !ready)
        return ready.error();
    return folder;
}

Result<fs::path> pageDownloadsFolder(const FolderSources& s) {
    fs::path folder;
    if (auto shared = sharedFolder(s.downloads, s.home))
        folder = *shared;
    else if (absolute(s.home))
        folder = fs::path(s.home) / "Downloads";
    else
        return Error{
            "The file was not saved: there is no home folder to hold the downloads folder"};
    // Mode 0755, not 0700, since this folder is a user-visible downloads folder.
    g_mkdir_with_parents(folder.c_str(), 0755);
    // Checked again where the path leads: $HOME/Downloads itself may be a link to home.
    if (auto resolved = sharedFolder(folder.string(), s.home))
        return *resolved;
    const auto resolved = canonicalForm(folder.string());
    return Error{"The file was not saved: the downloads folder " + folder.string() + " leads to " +
                 (resolved ? resolved->string() : folder.string()) +
                 ", the home folder or a folder holding it"};
}

namespace {

// The length of a side file's random part.
constexpr std::size_t kSideLetters = 8;

} // namespace

std::string sideName(const std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Back to the start of a character (at most three continuation bytes of UTF-8).
    std::size_t keep = std::min<std::size_t>(name.size(), 200);
    // The loop steps back only while the byte at the cut is a UTF-8 continuation byte (10xxxxxx).
    // For example, in a 250-byte name with a two-byte character at bytes 199–200, keep moves from
    // 200 to 199, so that character is left out whole.
    for (int back = 0; back < 3 && keep > 0 && keep < name.size() &&
                       (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80;
         ++back)
        --keep;
    std::string side = "." + name.substr(0, keep) + ".";
    for (std::size_t i = 0; i < kSideLetters; ++i)
        side += kLetters[g_random_int_range(0, sizeof kLetters - 1)];
    return side;
}

bool isSideName(std::string_view name) {
    // ".", at least one byte of a name, ".", the letters.
    if (name.size() < kSideLetters + 3 || name[0] != '.' ||
        name[name.size() - kSideLetters - 1] != '.')
        return false;
    for (char c : name.substr(name.size() - kSideLetters)) {
        if (!g_ascii_isalnum(c))
            return false;
    }
    return true;
}

void removeStaleSideFiles(int folder, std::chrono::seconds age) {
    // A fresh descriptor is opened because closedir() closes the descriptor that fdopendir() took,
    // and the caller's folder must stay open.
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* dir = fdopendir(listed);
    if (dir == nullptr) {
        close(listed);
        return;
    }
    // An entry is stale when its modification time is strictly before now minus age; with the
    // default of a day, a file changed 23 hours ago stays.
    const auto before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) -
                        static_cast<std::time_t>(age.count());
    while (const dirent* entry = readdir(dir)) {
        if (!isSideName(entry->d_name))
            continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW together with S_ISREG means a link that happens to carry a side name
        // is never followed and never removed.
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_mtime < before)
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

bool within(std::string_view path, std::string_view folder) {
    // The byte after the folder prefix must be a separator, unless the folder already ends in one.
    // So "/srv/a/b" is within "/srv/a", and every longer absolute path is within "/".
    return path == folder ||
           (!folder.empty() && path.size() > folder.size() && path.starts_with(folder) &&
            (folder.back() == '/' || path[folder.size()] == '/'));
}

} // namespace quillora::platform
