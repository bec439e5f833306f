#include "app/commands.h"
#include "app/plugins.h"
#include "plugins/dialog/dialog.h"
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
// but not granted is dead code, except `greet`, which the page never sends.
TEST(Plugins, GrantedCommandsAreTheCommandsServed) {
    const config::Context context = config::build_context();
    auto bridge = programBridge(context);

    std::set<std::string> served;
    for (const auto& name : bridge->pluginCommands())
        served.insert(name);
    std::set<std::string> granted(context.grantedCommands.begin(), context.grantedCommands.end());
    for (const auto& command : app::hostCommands()) {
        if (command.name != "greet")
            served.insert(command.name);
    }
    EXPECT_EQ(granted, served);

    std::vector<std::string> order;
    for (const auto& plugin : bridge->plugins())
        order.push_back(plugin->name());
    EXPECT_EQ(order, (std::vector<std::string>{"dialog", "fs", "opener", "sql", "path", "documents",
                                               "lookup"}));
}

namespace {

shell::Reply call(shell::Bridge& bridge, const std::string& command, const std::string& body) {
    std::optional<shell::Reply> reply;
    bridge.dispatch(
        {std::string(config::kOrigin), command, "application/json", {body.begin(), body.end()}, {}},
        shell::Responder([&](shell::Reply r) { reply = std::move(r); }));
    EXPECT_TRUE(reply);
    return reply.value_or(shell::Reply{});
}

} // namespace

// The host's own commands pass the grant table like the plugins' do: the page
// may convert, and greet, which it never sends, is refused.
TEST(Plugins, HostCommandsAreUnderTheGrants) {
    const config::Context context = config::build_context();
    auto bridge = programBridge(context);
    EXPECT_EQ(call(*bridge, "greet", R"({"name":"Ann"})").text, "Command greet not allowed by ACL");
    EXPECT_EQ(call(*bridge, "convert_docx_to_pdf", R"({"docxPath":"x","outputDir":"y"})").text,
              "DOCX path must be absolute: x");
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

// A picked name in a legacy encoding (ISO-8859-2 "číslo") once threw inside
// the chooser's GTK callback and ended the program.
TEST(Plugins, DialogAnswersPickedFileNames) {
    const std::string latin2 = "/home/u/\xe8\xedslo.pdf";
    struct Case {
        std::string name;
        std::vector<std::string> paths;
        bool multiple;
        shell::Reply::Kind kind;
        std::string text;
        std::vector<std::string> admitted;
    };
    const std::string refused = "Cannot use the file /home/u/\xEF\xBF\xBD\xEF\xBF\xBDslo.pdf: "
                                "its name is not valid UTF-8. Rename it and choose it again.";
    const std::vector<Case> cases = {
        {"one file",
         {"/home/u/faktúra.pdf"},
         false,
         shell::Reply::Kind::Json,
         "\"/home/u/faktúra.pdf\"",
         {"/home/u/faktúra.pdf"}},
        {"several", {"/a", "/b"}, true, shell::Reply::Kind::Json, R"(["/a","/b"])", {"/a", "/b"}},
        {"cancelled", {}, false, shell::Reply::Kind::Json, "null", {}},
        {"not UTF-8", {latin2}, false, shell::Reply::Kind::Error, refused, {}},
        {"one of several not UTF-8", {"/a", latin2}, true, shell::Reply::Kind::Error, refused, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<shell::Reply> reply;
        std::vector<std::string> admitted;
        shell::Responder responder([&](shell::Reply r) { reply = std::move(r); });
        plugins::answerPicked(
            responder, [&](const std::string& path) { admitted.push_back(path); }, c.paths,
            c.multiple);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->kind, c.kind);
        EXPECT_EQ(reply->text, c.text);
        EXPECT_EQ(admitted, c.admitted);
    }
}
