// The application builder: plugins are registered in order, the host installs
// its command handler, and run() opens the window and runs the event loop.
#pragma once

#include "quillora/config.h"
#include "shell/invocation.h"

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
    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
    AppBuilder& invokeHandler(CommandHandler handler);

    // Creates the window and runs until it closes. Returns the process exit
    // code; failures to start are reported on standard error.
    int run(config::Context context, const RunOptions& options);

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandHandler m_handler;
};

// The window's native handle for plugins that own dialogs (a GtkWindow*).
void* mainWindowHandle();

} // namespace quillora::shell
