// The user's folders as the host uses them, resolved by one set of rules: the
// application configuration folder, the private temporary folder, the XDG
// desktop, documents and downloads folders, and where page downloads go.
#pragma once

#include "quillora/common/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::platform {

// Where the folders come from: the environment and the XDG user folders.
// Empty strings stand for unset values.
struct FolderSources {
    std::string home;       // $HOME when absolute, else the user's entry in the password file
    std::string configHome; // $XDG_CONFIG_HOME
    std::string runtimeDir; // $XDG_RUNTIME_DIR
    std::string cacheHome;  // $XDG_CACHE_HOME
    std::string dataHome;   // $XDG_DATA_HOME
    std::string desktop;    // XDG user folders (user-dirs.dirs)
    std::string documents;
    std::string downloads;

    // The running process's values, read afresh on every call.
    static FolderSources fromSystem();
};

struct UserFolders {
    // The private temporary folder (created, checked), or why there is none.
    Result<std::filesystem::path> temp = Error{"no temporary folder has been resolved"};
    // nullopt when the folder is unset, relative, or holds the home folder ("/",
    // home itself or a folder above it): such a folder would grant far more than
    // the user meant to share.
    std::optional<std::filesystem::path> desktop;
    std::optional<std::filesystem::path> document;
    std::optional<std::filesystem::path> download;
    // The program's own folder of Word templates the user chose:
    // $XDG_DATA_HOME/com.tessmor.quillora/templates (the base defaulting to
    // $HOME/.local/share); nullopt without a home folder. Not created here.
    std::optional<std::filesystem::path> templates;
};

// Resolves the folders, creating the temporary folder (mode 0700) when missing.
// The temporary folder is $XDG_RUNTIME_DIR/com.tessmor.quillora when that
// runtime folder is usable (an absolute folder owned by the user, closed to
// others), else $XDG_CACHE_HOME/com.tessmor.quillora/tmp (the cache folder
// defaulting to $HOME/.cache). Never the shared /tmp.
UserFolders resolveUserFolders(const FolderSources& sources);

// The process's folders, resolved once on first use.
const UserFolders& systemUserFolders();

// $XDG_CONFIG_HOME/com.tessmor.quillora (when that variable holds an absolute
// path), else $HOME/.config/com.tessmor.quillora. Fails without a home folder.
Result<std::filesystem::path> configFolder(const FolderSources& sources);

// configFolder() of the running process, created with mode 0700 together with
// any missing parents; an existing one of the user's that is open to others is
// closed to them (see ensureOwnFolder()).
Result<std::filesystem::path> ensureConfigFolder();

// Where the web view keeps its website data and its cache:
// $XDG_DATA_HOME/com.tessmor.quillora/webview and
// $XDG_CACHE_HOME/com.tessmor.quillora/webview (the bases defaulting to
// $HOME/.local/share and $HOME/.cache), each and its application folder made
// ready by ensureOwnFolder(). Fails without a home folder or when one cannot
// be created.
struct WebViewFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};
Result<WebViewFolders> ensureWebViewFolders(const FolderSources& sources);

// Creates `folder` (and missing parents) with mode 0700. An existing folder
// owned by the user with access for group or others is closed to them (left as
// it is if the file system refuses); one owned by someone else is left alone.
// `what` names the folder in the error message.
Status ensureOwnFolder(const std::filesystem::path& folder, const std::string& what);

// The converter's own folder, $XDG_CACHE_HOME/com.tessmor.quillora/converter (the
// base defaulting to $HOME/.cache): each conversion makes its job folder there,
// out of reach of every page command. The application folder is made ready by
// ensureOwnFolder(); the converter's folder is created with mode 0700 and, like
// the temporary folder, refused (not repaired) unless it is a real folder owned
// by the user with no access for group or others. Fails without a home folder.
Result<std::filesystem::path> ensureConverterFolder(const FolderSources& sources);

// Where the web view saves page downloads, with every link resolved: the XDG
// downloads folder, or $HOME/Downloads when the user folders would not share
// that folder (unset, relative, or holding the home folder: a download named
// ".bashrc" must never land in home). Created when missing. The rule holds for
// the folder the path leads to, so a $HOME/Downloads that is a link to home (or
// to a folder above it) is refused with an error naming both, as is a missing
// home folder; nothing is saved then.
Result<std::filesystem::path> pageDownloadsFolder(const FolderSources& sources);

// The absolute, normalised form of an absolute `path` with every symbolic link
// resolved (for a path whose last parts do not exist yet, those of the part that
// exists), without a trailing separator. nullopt when the path is relative,
// holds a NUL byte or cannot be examined.
std::optional<std::filesystem::path> canonicalForm(const std::string& path);

// A fresh hidden name beside the file `name` for a file that will be renamed over
// it (".<name>.<8 random letters or digits>"); `name` is cut to its first 200
// bytes, never inside a UTF-8 character, so that the side name stays within the
// file system's 255-byte limit for any name that fits itself.
std::string sideName(const std::string& name);

// Whether `name` has the form sideName() gives: ".<a name>.<8 letters or digits>".
bool isSideName(std::string_view name);

// Removes from the open folder `folder` the side files that saves cut short (a
// killed program) left there: regular files of the user's, named by sideName()'s
// pattern, unchanged for longer than `age`. A save in progress writes its side
// file within moments, so a day-old one is nobody's. Failures are ignored: the
// save that calls this goes on all the same.
void removeStaleSideFiles(int folder, std::chrono::seconds age = std::chrono::hours(24));

// Creates `folder` (and missing parents) with mode 0700 and checks that it is a
// real folder owned by the user with no access for group or others; a folder
// that fails the check is refused, not repaired. `what` names the folder in the
// error message ("the temporary folder" when left out).
Status ensurePrivateFolder(const std::filesystem::path& folder);
Status ensurePrivateFolder(const std::filesystem::path& folder, const std::string& what);

// Whether `path` is `folder` or lies below it, by the text of both (no link is followed, no ".."
// resolved: compare canonical forms where that matters). "/srv/ab" is not within "/srv/a".
bool within(std::string_view path, std::string_view folder);

} // namespace quillora::platform
