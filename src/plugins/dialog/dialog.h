#pragma once

#include "shell/invocation.h"

#include <functional>
#include <string>

namespace quillora::plugins {

// Native message, confirm, open and save dialogs, owned by the main window and
// shown without blocking the event loop.
class DialogPlugin final : public shell::Plugin {
public:
    // Called with every path the user picks, so the file system scope can admit it.
    using PickedPath = std::function<void(const std::string&)>;
    explicit DialogPlugin(PickedPath onPicked = {}) : m_onPicked(std::move(onPicked)) {}

    std::string name() const override { return "dialog"; }
    std::string initScript() const override;
    bool handle(shell::Invocation& invocation) override;

private:
    PickedPath m_onPicked;
};

} // namespace quillora::plugins
