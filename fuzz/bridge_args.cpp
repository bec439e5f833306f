// The bridge's argument handling: a command and its JSON body go through the
// program's own bridge, grant table, host commands and plugins, in a fresh
// home. Every call must be answered, and in time.
//
// Input: the first byte picks the command from the list below (modulo its
// length); the remaining bytes are the request body, as the page would send it.
#include "app/commands.h"
#include "app/plugins.h"
#include "fresh_home.h"
#include "quillora/config.h"
#include "quillora/testing/bridge_driver.h"
#include "shell/bridge.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace quillora;

namespace {

class NoWindow final : public shell::WindowHandle {
public:
    GtkWindow* gtkWindow() const override { return nullptr; }
    void setPageLanguage(const std::string&) const override {}
};

struct Host {
    config::Context context = config::build_context();
    app::HostCommands hostCommands;
    shell::Bridge bridge{std::string(config::kOrigin), context.grantedCommands};
    // Background work and answers run where they are handed over.
    quillora::testing::InlineExecutor executor;
    std::vector<std::string> commands;

    Host() {
        app::registerPlugins(
            [&](std::unique_ptr<shell::Plugin> p) { bridge.addPlugin(std::move(p)); },
            std::make_shared<NoWindow>());
        bridge.setCommandHandler(
            [this](shell::Invocation& inv) { return hostCommands.dispatch_command(inv); });
        bridge.setExecutor(&executor);
        for (auto& p : bridge.plugins())
            p->initialise(context);
        commands = bridge.pluginCommands();
        for (const auto& c : hostCommands.commands())
            commands.push_back(c.name);
        commands.emplace_back("plugin:fs|open"); // refused by the grants
    }
};

Host& host() {
    // The home first, so its folders exist before any plugin starts; it is
    // removed when the fuzzer exits. The host itself is never destroyed: the
    // plugins' workers may still hold it then.
    static fuzz::FreshHome home;
    static Host* h = new Host();
    return *h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    Host& h = host();
    const std::string& command = h.commands[data[0] % h.commands.size()];
    shell::BridgeRequest request{std::string(config::kOrigin),
                                 command,
                                 "application/json",
                                 std::vector<std::uint8_t>(data + 1, data + size),
                                 {}};
    auto answered = std::make_shared<std::promise<shell::Reply>>();
    auto reply = answered->get_future();
    h.bridge.dispatch(std::move(request), shell::Responder([answered](shell::Reply r) {
                          answered->set_value(std::move(r));
                      }));
    if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "no answer to %s within 20 s\n", command.c_str());
        std::abort();
    }
    return 0;
}
