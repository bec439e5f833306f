#pragma once

#include "platform/folders.h"
#include "shell/invocation.h"

#include <optional>
#include <string>

namespace quillora::plugins {

// The shell's built-in path module:
//   resolve_directory {directory, path?} -> the base folder's path as text,
//   with the relative `path` joined onto it.
// Base-folder code 12 is the temporary folder and code 101 the program's
// folder of chosen Word templates (both in the fs scope, both created on
// request); the program knows no other code.
class PathPlugin final : public shell::Plugin {
public:
    static constexpr int kTempDirectory = 12;
    static constexpr int kTemplatesDirectory = 101;

    PathPlugin() = default;
    // Fixed folders, for a host that resolves them itself.
    explicit PathPlugin(platform::UserFolders folders) : m_folders(std::move(folders)) {}

    std::string name() const override { return "path"; }
    void initialise(const config::Context& context) override;
    shell::CommandTable commands() override;

private:
    shell::CommandResult resolveDirectory(shell::Invocation& invocation);

    std::optional<platform::UserFolders> m_folders;
};

} // namespace quillora::plugins
