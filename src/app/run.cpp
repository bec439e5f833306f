/*
 * Starts the program: reads the --automation flag, registers the plugins and the host commands
 * with an AppBuilder, builds the configuration on a separate thread, then runs the app with it.
 * Exit code 101 means the configuration could not be built or the run threw; otherwise the
 * builder's own result is returned.
 */
#include "app/run.h"

#include "app/commands.h"
#include "app/plugins.h"
#include "plugins/dialog/dialog.h"
#include "quillora/config.h"
#include "shell/app.h"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>

namespace quillora::app {

namespace {

constexpr size_t kConfigThreadStack = 8 * 1024 * 1024;

// Carries the result out of the thread: context is set on success, and error holds the exception
// text otherwise.
struct ContextJob {
    std::optional<config::Context> context;
    std::string error;
};

// The configuration is built on a thread of its own with an 8 MiB stack and
// joined at once, so its size never depends on the main thread's stack.
std::optional<config::Context> buildContextOnThread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigThreadStack);
    ContextJob job;
    pthread_t thread;
    // The lambda has no captures, so it converts to the plain function pointer pthread_create
    // takes; job stays alive because the thread is joined before returning.
    int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* j = static_cast<ContextJob*>(data);
            pthread_setname_np(pthread_self(), "build-context");
            // An exception leaving the start routine would end the process, so each one is caught
            // and kept as text.
            try {
                j->context = config::build_context();
            } catch (const std::exception& e) {
                j->error = e.what();
            } catch (...) {
                j->error = "unknown error";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::cerr << "fatal: unable to create thread with 8MiB stack: " << std::strerror(rc)
                  << "\n";
        return std::nullopt;
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::cerr << "fatal: " << job.error << "\n"
                  << "the generated application context failed during its creation\n";
    }
    return std::move(job.context);
}

} // namespace

int run(int argc, char** argv) {
    shell::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation")
            options.automation = true;
    }

    // Made before the builder, so that it outlasts the bridge that calls it.
    HostCommands host;
    shell::AppBuilder builder;
    registerPlugins([&](std::unique_ptr<shell::Plugin> p) { builder.plugin(std::move(p)); },
                    builder.window(), plugins::scriptedAnswersFile(options.automation));
    builder.invokeHandler([&host](shell::Invocation& inv) { return host.dispatch_command(inv); });

    auto context = buildContextOnThread();
    if (!context)
        return 101;
    try {
        // The context is moved into the builder; an exception from the run is reported and mapped
        // to 101.
        return builder.run(std::move(*context), options);
    } catch (const std::exception& e) {
        std::cerr << "error while running the application: " << e.what() << "\n";
        return 101;
    }
}

} // namespace quillora::app
