#pragma once

#include "shell/invocation.h"
#include "shell/window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillora::plugins {

// Native message, confirm, open and save dialogs, owned by the window and
// shown without blocking the event loop. Without a window every command is
// refused.
class DialogPlugin final : public shell::Plugin {
public:
    // Called with every path the user picks, so the file system scope can admit it.
    using PickedPath = std::function<void(const std::string&)>;
    // With `answers` set (window tests only, see scriptedAnswersFile()), no dialog is
    // shown: each confirm, open and save takes its answer from the first line of
    // that file and removes the line; "yes" confirms, a path is the pick, an empty
    // line or a missing one is "no" or a cancel. Every dialog is recorded, one line
    // each, in the same file name with ".log" appended (backslashes and line
    // breaks of a text as the escapes \\, \n and \r).
    DialogPlugin(std::shared_ptr<const shell::WindowHandle> window, PickedPath onPicked = {},
                 std::optional<std::filesystem::path> answers = std::nullopt)
        : m_window(std::move(window)), m_onPicked(std::move(onPicked)),
          m_answers(std::move(answers)) {}

    std::string name() const override { return "dialog"; }
    std::string initScript() const override;
    shell::CommandTable commands() override;

private:
    // Shows a dialog (and answers later, when it closes), or answers it from the
    // answers file when there is one.
    shell::CommandResult show(shell::Invocation& invocation, const std::string& kind) const;
    // The dialog's answer from the answers file.
    shell::CommandResult answerScripted(shell::Invocation& invocation,
                                        const std::string& kind) const;

    std::shared_ptr<const shell::WindowHandle> m_window;
    PickedPath m_onPicked;
    std::optional<std::filesystem::path> m_answers;
};

// The environment variable that names the answers file. Only a program started
// with --automation (driven by WebKitWebDriver) reads it, once at start.
inline constexpr const char* kDialogAnswersVariable = "QUILLORA_DIALOG_ANSWERS";

// The answers file named by kDialogAnswersVariable for an automated run, else nullopt.
std::optional<std::filesystem::path> scriptedAnswersFile(bool automation);

// The answer to a file chooser's pick: null for none, the path, or with
// `multiple` the list of paths. Each path is admitted through `onPicked` first.
// A pick whose name is not UTF-8 is refused with a message and admits nothing.
shell::CommandResult pickedAnswer(const DialogPlugin::PickedPath& onPicked,
                                  const std::vector<std::string>& paths, bool multiple);

} // namespace quillora::plugins
