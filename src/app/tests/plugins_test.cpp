#include "app/commands.h"
#include "app/plugins.h"
#include "quillora/config.h"
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <set>

using namespace quillora;

namespace {

std::unique_ptr<shell::Bridge> programBridge(const config::Context& context) {
    auto bridge =
        std::make_unique<shell::Bridge>(std::string(config::kOrigin), context.grantedCommands);
    app::registerPlugins([&](std::unique_ptr<shell::Plugin> p) { bridge->addPlugin(std::move(p)); },
                         nullptr);
    bridge->setCommandHandler(app::dispatch_command);
    return bridge;
}

} // namespace

// A command granted but served by no plugin answers "not found", and one served
// but not granted is dead code; the host's own commands are outside the grants.
TEST(Plugins, GrantedCommandsAreTheCommandsServed) {
    const config::Context context = config::build_context();
    auto bridge = programBridge(context);

    std::set<std::string> served;
    for (const auto& name : bridge->pluginCommands())
        served.insert(name);
    std::set<std::string> granted(context.grantedCommands.begin(), context.grantedCommands.end());
    for (const auto& command : app::hostCommands()) {
        served.insert(command.name);
        granted.insert(command.name);
    }
    EXPECT_EQ(granted, served);

    std::vector<std::string> order;
    for (const auto& plugin : bridge->plugins())
        order.push_back(plugin->name());
    EXPECT_EQ(order, (std::vector<std::string>{"dialog", "fs", "opener", "sql", "path", "documents",
                                               "lookup"}));
}

TEST(Plugins, DialogsWithoutAWindowAreRefused) {
    const config::Context context = config::build_context();
    auto bridge = programBridge(context);
    for (const char* command : {"plugin:dialog|message", "plugin:dialog|open"}) {
        SCOPED_TRACE(command);
        std::optional<shell::Reply> reply;
        const std::string body = R"({"message":"hi"})";
        bridge->dispatch({std::string(config::kOrigin),
                          command,
                          "application/json",
                          {body.begin(), body.end()},
                          {}},
                         shell::Responder([&](shell::Reply r) { reply = std::move(r); }));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->kind, shell::Reply::Kind::Error);
        EXPECT_EQ(reply->text, "There is no window to show the dialog in");
    }
}
