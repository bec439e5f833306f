/*
 * Works out the user's base folders from environment values and the GLib XDG special folders.
 * fromSystem gathers the raw strings, and resolveUserFolders turns them into checked paths. The
 * temporary folder is chosen, created and checked by ensurePrivateFolder, then canonicalised.
 * Desktop, documents and downloads pass through sharedFolder. systemUserFolders keeps the result
 * in a function-local static, so resolution and folder creation run once, on the first call.
 */
#include "plugins/fs/user_folders.h"

#include "quillora/config.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillora::plugins {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give "", which every caller treats as unset.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string specialDir(GUserDirectory which) {
    const char* v = g_get_user_special_dir(which);
    return v ? v : "";
}

// The XDG runtime folder is only trusted when it is what the basedir rules
// promise: an absolute folder of ours, closed to everyone else, writable.
bool usableRuntimeDir(const std::string& dir) {
    if (dir.empty() || dir[0] != '/')
        return false;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0)
        return false;
    // Mode bits 077 are group and other access, so 0700 passes and 0750 fails. stat follows a
    // symbolic link here, so a link to a private folder is accepted.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
           access(dir.c_str(), W_OK | X_OK) == 0;
}

std::optional<fs::path> sharedFolder(const std::string& value, const std::string& home) {
    // Comparing canonical forms means a symbolic link to "/" or to home is refused too, not only
    // the literal text.
    auto folder = canonicalForm(value);
    if (!folder || *folder == "/")
        return std::nullopt;
    if (auto h = canonicalForm(home); h && *h == *folder)
        return std::nullopt;
    return folder;
}

} // namespace

FolderSources FolderSources::fromSystem() {
    FolderSources s;
    s.home = envValue("HOME");
    // An empty HOME counts as unset and falls back to GLib's home folder.
    if (s.home.empty())
        s.home = g_get_home_dir();
    s.runtimeDir = envValue("XDG_RUNTIME_DIR");
    s.cacheHome = envValue("XDG_CACHE_HOME");
    s.desktop = specialDir(G_USER_DIRECTORY_DESKTOP);
    s.documents = specialDir(G_USER_DIRECTORY_DOCUMENTS);
    s.downloads = specialDir(G_USER_DIRECTORY_DOWNLOAD);
    return s;
}

std::optional<fs::path> canonicalForm(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::path(path), ec);
    if (ec)
        return std::nullopt;
    std::string text = out.string();
    // Drops trailing separators but keeps "/" itself, so "/a/b/" becomes "/a/b" and equality
    // checks in sharedFolder match.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

std::string ensurePrivateFolder(const fs::path& folder) {
    const std::string prefix = "the temporary folder " + folder.string() + " cannot be used: ";
    if (!folder.is_absolute())
        return prefix + "it is not an absolute path";
    const fs::path parent = folder.parent_path();
    // Existing parents keep their own modes; only the ones created get 0700.
    if (g_mkdir_with_parents(parent.c_str(), 0700) != 0) {
        return prefix + "cannot create " + parent.string() + ": " + std::strerror(errno);
    }
    // An existing entry is accepted here and checked below with lstat, which does not follow
    // links, so a symbolic link at this name fails the folder test.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return prefix + std::strerror(errno);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return prefix + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return prefix + "it is not a folder";
    if (st.st_uid != geteuid())
        return prefix + "it is not owned by the user";
    if ((st.st_mode & 077) != 0)
        return prefix + "other users have access to it";
    return {};
}

UserFolders resolveUserFolders(const FolderSources& s) {
    UserFolders f;
    const std::string id(config::kIdentifier);
    fs::path temp;
    // A relative XDG_CACHE_HOME such as "cache" is skipped, and $HOME/.cache is used instead.
    if (usableRuntimeDir(s.runtimeDir)) {
        temp = fs::path(s.runtimeDir) / id;
    } else if (!s.cacheHome.empty() && s.cacheHome[0] == '/') {
        temp = fs::path(s.cacheHome) / id / "tmp";
    } else if (!s.home.empty() && s.home[0] == '/') {
        temp = fs::path(s.home) / ".cache" / id / "tmp";
    }
    if (temp.empty()) {
        f.tempError = "no temporary folder: neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME "
                      "names a usable folder";
    } else if (std::string error = ensurePrivateFolder(temp); !error.empty()) {
        f.tempError = error;
    } else {
        // Canonicalised only after creation, because symbolic links in the parents can be resolved
        // only once the folders exist.
        f.temp = canonicalForm(temp.lexically_normal().string());
        if (!f.temp)
            f.tempError = "the temporary folder " + temp.string() + " cannot be resolved";
    }
    f.desktop = sharedFolder(s.desktop, s.home);
    f.document = sharedFolder(s.documents, s.home);
    f.download = sharedFolder(s.downloads, s.home);
    return f;
}

const UserFolders& systemUserFolders() {
    static const UserFolders folders = resolveUserFolders(FolderSources::fromSystem());
    return folders;
}

} // namespace quillora::plugins
