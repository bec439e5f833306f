#pragma once

#include <filesystem>
#include <string_view>

namespace quillora::shell {

// Where a download suggested as `suggestedName` is saved inside `folder`: the
// base name of the suggestion (never a path, never "." or ".."), with " (1)",
// " (2)"... before the extension instead of overwriting an existing file.
std::filesystem::path downloadDestination(const std::filesystem::path& folder,
                                          std::string_view suggestedName);

} // namespace quillora::shell
