#pragma once

#include "shell/invocation.h"
#include "shell/window.h"

#include <functional>
#include <memory>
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
    DialogPlugin(std::shared_ptr<const shell::WindowHandle> window, PickedPath onPicked = {})
        : m_window(std::move(window)), m_onPicked(std::move(onPicked)) {}

    std::string name() const override { return "dialog"; }
    std::string initScript() const override;
    shell::CommandTable commands() override;

private:
    // The owner of the next dialog; rejects the call and answers null when there is none.
    GtkWindow* owner(shell::Invocation& invocation) const;

    std::shared_ptr<const shell::WindowHandle> m_window;
    PickedPath m_onPicked;
};

// Answers a file chooser's pick: null for none, the path, or with `multiple`
// the list of paths. Each path is admitted through `onPicked` first. A pick
// whose name is not UTF-8 is refused with a message and admits nothing.
void answerPicked(shell::Responder& responder, const DialogPlugin::PickedPath& onPicked,
                  const std::vector<std::string>& paths, bool multiple);

} // namespace quillora::plugins
