#pragma once

#include "quillora/common/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillora::shell {

// Where a download suggested as `suggestedName` is saved inside `folder`: the
// whole suggestion as one name (never a path, never "." or ".."), with " (1)",
// " (2)"... before the extension instead of overwriting an existing file.
// This is the one naming rule of every export and of the web view's own
// downloads: "/", "\" and control characters become "_" ("FA/2025/7.pdf" is
// saved as "FA_2025_7.pdf"), bytes that are not UTF-8 U+FFFD, bidirectional
// controls (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F) are dropped, a
// leading "." becomes "_" (".bashrc" is saved as "_bashrc": never a hidden
// file), a name left empty, "." or ".." is "download", and everything else is
// kept as given; a name longer than 255 bytes loses the end of its stem (whole
// characters), never its extension, so that the file can always be created.
std::filesystem::path downloadDestination(const std::filesystem::path& folder,
                                          std::string_view suggestedName);

// A download of the web view on its way into `folder` under the naming rule
// above. The web view writes it into sideFile(), a fresh hidden name beside the
// download's (platform::sideName), never under a download's name: a download
// that fails, or a program killed meanwhile, leaves no part of a file there.
// finish() gives the whole file its name, the first free one at that moment,
// never replacing a file that took a name meanwhile; abandon() removes it.
class PendingDownload {
public:
    PendingDownload(std::filesystem::path folder, std::string_view suggestedName);

    const std::filesystem::path& sideFile() const { return m_side; }

    // Flushes the side file to disk and renames it; answers the download's path.
    // On failure the side file is removed.
    Result<std::filesystem::path> finish() const;

    // Removes the side file, if the web view left one, of a download that failed.
    void abandon() const;

private:
    std::filesystem::path m_folder;
    std::string m_suggestedName;
    std::filesystem::path m_side;
};

} // namespace quillora::shell
