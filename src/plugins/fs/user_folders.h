// The user's base folders as the file-system and path plugins see them: the
// private temporary folder and the XDG desktop, documents and downloads folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillora::plugins {

// Where the base folders come from: the environment and the XDG user folders.
// Empty strings stand for unset values.
struct FolderSources {
    std::string home;       // $HOME
    std::string runtimeDir; // $XDG_RUNTIME_DIR
    std::string cacheHome;  // $XDG_CACHE_HOME
    std::string desktop;    // XDG user folders (user-dirs.dirs)
    std::string documents;
    std::string downloads;

    // The running process's values.
    static FolderSources fromSystem();
};

struct UserFolders {
    // The private temporary folder, or nullopt with the reason in tempError.
    std::optional<std::filesystem::path> temp;
    std::string tempError;
    // nullopt when the folder is unset, relative, "/" or the home folder itself:
    // such a folder would grant far more than the user meant to share.
    std::optional<std::filesystem::path> desktop;
    std::optional<std::filesystem::path> document;
    std::optional<std::filesystem::path> download;
};

// Resolves the folders, creating the temporary folder (mode 0700) when missing.
// The temporary folder is $XDG_RUNTIME_DIR/com.tessmor.quillora when that
// runtime folder is usable (an absolute folder owned by the user, closed to
// others), else $XDG_CACHE_HOME/com.tessmor.quillora/tmp (the cache folder
// defaulting to $HOME/.cache). Never the shared /tmp.
UserFolders resolveUserFolders(const FolderSources& sources);

// The process's folders, resolved once on first use.
const UserFolders& systemUserFolders();

// The absolute, normalised form of an absolute `path` with every symbolic link
// resolved (for a path whose last parts do not exist yet, those of the part that
// exists), without a trailing separator. nullopt when the path is relative,
// holds a NUL byte or cannot be examined.
std::optional<std::filesystem::path> canonicalForm(const std::string& path);

// Creates `folder` (and missing parents) with mode 0700 and checks that it is a
// real folder owned by the user with no access for group or others. Returns an
// error message, or an empty string when the folder may be used.
std::string ensurePrivateFolder(const std::filesystem::path& folder);

} // namespace quillora::plugins
