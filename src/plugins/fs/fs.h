#pragma once

#include "plugins/fs/scope.h"
#include "shell/invocation.h"

#include <memory>
#include <string>

namespace quillora::plugins {

// Whole-file reading and writing for the page, inside the scope only.
//   read_file  {path}                       -> the file's bytes
//   write_file body = bytes, headers "path" (percent-encoded) and "options"
//              (JSON: append, create, createNew; invalid JSON counts as absent)
//                                           -> null; the file is created or its
//                                              whole content replaced
//   remove     {path}                       -> null; the regular file is deleted
//   save_download body = bytes, header "name" (percent-encoded)
//                                           -> the path the file was written to,
//                                              once it is whole: in the Downloads
//                                              folder, named by downloadDestination
//                                              (shell/downloads.h), never replacing
//                                              a file, however many run at once, on
//                                              any file system; a save cut short
//                                              leaves nothing under a download's
//                                              name (at most a hidden side file, when
//                                              the program is killed); refused when
//                                              the Downloads folder leads to home
// Every write into a folder first removes the side files that saves killed long
// ago left there (platform::removeStaleSideFiles).
// A path outside the scope, or one the scope keeps from the page inside it (the
// parts of a LibreOffice profile in the temporary folder), is refused with
// "forbidden path: " and the path as sent. Every command runs in the background.
// A download larger than kMaxFileBytes is refused before anything is written.
class FsPlugin final : public shell::Plugin {
public:
    // The scope is shared with the dialog plugin, which admits picked paths.
    // An unconfigured scope gets the user's folders at initialise().
    explicit FsPlugin(std::shared_ptr<FsScope> scope) : m_scope(std::move(scope)) {}

    std::string name() const override { return "fs"; }
    void initialise(const config::Context& context) override;
    shell::CommandTable commands() override;

private:
    shell::CommandResult readFile(shell::Invocation& invocation) const;
    shell::CommandResult writeFile(shell::Invocation& invocation) const;
    shell::CommandResult remove(shell::Invocation& invocation) const;
    shell::CommandResult saveDownload(shell::Invocation& invocation) const;

    std::shared_ptr<FsScope> m_scope;
};

} // namespace quillora::plugins
