// The application builder: plugins are registered in order, the host installs
// its command handler, and run() opens the window and runs the event loop.
#pragma once

#include "quillora/config.h"
#include "shell/invocation.h"
#include "shell/window.h"

#include <memory>
#include <string>
#include <vector>

namespace quillora::shell {

struct RunOptions {
    // Lets WebKitWebDriver drive the window (quillora --automation).
    bool automation = false;
};

class AppBuilder {
public:
    AppBuilder();

    // The window "main" once run() has opened it, for plugins that own dialogs.
    std::shared_ptr<const WindowHandle> window() const;

    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
    AppBuilder& invokeHandler(CommandHandler handler);

    // Creates the window and runs until it closes. Returns the process exit
    // code; failures to start are reported on standard error.
    int run(config::Context context, const RunOptions& options);

    class MainWindow;

private:
    std::shared_ptr<MainWindow> m_window;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandHandler m_handler;
};

} // namespace quillora::shell
