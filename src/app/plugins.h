// The program's plugins, in one place for the program and the test harness.
#pragma once

#include "shell/invocation.h"
#include "shell/window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace quillora::app {

// Hands each plugin to `add` in the program's order: dialog, fs, opener, sql,
// then path, documents, lookup and window. Paths the user picks in a file dialog join the fs
// scope for the rest of the run; the dialogs belong to `window`, or answer from
// `dialogAnswers` in window tests (see DialogPlugin), and the window plugin sets
// `window`'s language.
void registerPlugins(const std::function<void(std::unique_ptr<shell::Plugin>)>& add,
                     std::shared_ptr<const shell::WindowHandle> window,
                     std::optional<std::filesystem::path> dialogAnswers = std::nullopt);

} // namespace quillora::app
