#pragma once

#include "plugins/fs/user_folders.h"
#include "shell/invocation.h"

#include <optional>
#include <string>

namespace quillora::plugins {

// The shell's built-in path module:
//   resolve_directory {directory, path?} -> the base folder's path as text,
//   with the relative `path` joined onto it.
// Base-folder code 12 is the temporary folder (the fs scope's own); it is the
// only code the program knows.
class PathPlugin final : public shell::Plugin {
public:
    static constexpr int kTempDirectory = 12;

    PathPlugin() = default;
    // Fixed folders, for a host that resolves them itself.
    explicit PathPlugin(UserFolders folders) : m_folders(std::move(folders)) {}

    std::string name() const override { return "path"; }
    void initialise(const config::Context& context, shell::Executor& executor) override;
    bool handle(shell::Invocation& invocation) override;

private:
    std::optional<UserFolders> m_folders;
};

} // namespace quillora::plugins
