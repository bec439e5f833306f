#include "platform/folders.h"

#include "quillora/config.h"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
           access(dir.c_str(), W_OK | X_OK) == 0;
}

std::optional<fs::path> sharedFolder(const std::string& value, const std::string& home) {
    auto folder = canonicalForm(value);
    if (!folder || *folder == "/")
        return std::nullopt;
    if (auto h = canonicalForm(home); h && *h == *folder)
        return std::nullopt;
    return folder;
}

Result<fs::path> resolveTemp(const FolderSources& s) {
    const std::string id(config::kIdentifier);
    fs::path temp;
    if (usableRuntimeDir(s.runtimeDir)) {
        temp = fs::path(s.runtimeDir) / id;
    } else if (absolute(s.cacheHome)) {
        temp = fs::path(s.cacheHome) / id / "tmp";
    } else if (absolute(s.home)) {
        temp = fs::path(s.home) / ".cache" / id / "tmp";
    } else {
        return Error{"no temporary folder: neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME "
                     "names a usable folder"};
    }
    if (Status ready = ensurePrivateFolder(temp); !ready)
        return ready.error();
    if (auto canonical = canonicalForm(temp.lexically_normal().string()))
        return *canonical;
    return Error{"the temporary folder " + temp.string() + " cannot be resolved"};
}

} // namespace

FolderSources FolderSources::fromSystem() {
    FolderSources s;
    s.home = homeFolder();
    s.configHome = envValue("XDG_CONFIG_HOME");
    s.runtimeDir = envValue("XDG_RUNTIME_DIR");
    s.cacheHome = envValue("XDG_CACHE_HOME");
    s.desktop = specialDir(G_USER_DIRECTORY_DESKTOP);
    s.documents = specialDir(G_USER_DIRECTORY_DOCUMENTS);
    s.downloads = specialDir(G_USER_DIRECTORY_DOWNLOAD);
    return s;
}

std::optional<fs::path> canonicalForm(const std::string& path) {
    if (!absolute(path) || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::path(path), ec);
    if (ec)
        return std::nullopt;
    std::string text = out.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

Status ensurePrivateFolder(const fs::path& folder) {
    const std::string prefix = "the temporary folder " + folder.string() + " cannot be used: ";
    if (!folder.is_absolute())
        return Error{prefix + "it is not an absolute path"};
    const fs::path parent = folder.parent_path();
    if (g_mkdir_with_parents(parent.c_str(), 0700) != 0)
        return Error{prefix + "cannot create " + parent.string() + ": " + std::strerror(errno)};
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
    return f;
}

const UserFolders& systemUserFolders() {
    static const UserFolders folders = resolveUserFolders(FolderSources::fromSystem());
    return folders;
}

Result<fs::path> configFolder(const FolderSources& s) {
    fs::path base;
    if (absolute(s.configHome))
        base = s.configHome;
    else if (absolute(s.home))
        base = fs::path(s.home) / ".config";
    else
        return Error{"cannot determine the application configuration folder: no home folder"};
    return base / std::string(config::kIdentifier);
}

Result<fs::path> ensureConfigFolder() {
    auto folder = configFolder(FolderSources::fromSystem());
    if (!folder)
        return folder;
    if (g_mkdir_with_parents(folder.value().c_str(), 0700) != 0) {
        const int error = errno;
        return Error{"cannot create the application configuration folder " +
                     folder.value().string() + ": " + std::strerror(error)};
    }
    return folder;
}

fs::path pageDownloadsFolder(const FolderSources& s) {
    fs::path folder;
    if (absolute(s.downloads) && canonicalForm(s.downloads) != fs::path("/"))
        folder = s.downloads;
    else
        folder = fs::path(s.home) / "Downloads";
    g_mkdir_with_parents(folder.c_str(), 0755);
    return folder;
}

} // namespace quillora::platform
