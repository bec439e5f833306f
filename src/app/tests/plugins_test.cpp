#include "app/commands.h"
#include "app/plugins.h"
#include "plugins/dialog/dialog.h"
#include "quillora/config.h"
#include "quillora/testing/bridge_driver.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace quillora;
using nlohmann::json;

namespace {

using quillora::testing::BridgeDriver;

std::unique_ptr<BridgeDriver> programBridge(const config::Context& context) {
    auto bridge = std::make_unique<BridgeDriver>(context.grantedCommands);
    // The program's bridge runs background work on a pool of its own; here it runs where it is
    // sent.
    app::registerPlugins([&](std::unique_ptr<shell::Plugin> p) { bridge->add(std::move(p)); },
                         nullptr);
    auto host = std::make_shared<app::HostCommands>();
    bridge->handleCommands([host](shell::Invocation& inv) { return host->dispatch_command(inv); });
    return bridge;
}

} // namespace

// A command granted but served by no plugin answers "not found", and one served
// but not granted is dead code, except `greet`, which the page never sends.
TEST(Plugins, GrantedCommandsAreTheCommandsServed) {
    const config::Context context = config::build_context();
    auto bridge = programBridge(context);

    std::set<std::string> served;
    for (const auto& name : bridge->bridge().pluginCommands())
        served.insert(name);
    std::set<std::string> granted(context.grantedCommands.begin(), context.grantedCommands.end());
    const app::HostCommands host;
    for (const auto& command : host.commands()) {
        if (command.name != "greet")
            served.insert(command.name);
    }
    EXPECT_EQ(granted, served);

    std::vector<std::string> order;
    for (const auto& plugin : bridge->bridge().plugins())
        order.push_back(plugin->name());
    EXPECT_EQ(order, (std::vector<std::string>{"dialog", "fs", "opener", "sql", "path", "documents",
                                               "lookup", "window"}));
}

// The host's own commands pass the grant table like the plugins' do: the page
// may convert, and greet, which it never sends, is refused.
TEST(Plugins, HostCommandsAreUnderTheGrants) {
    const config::Context context = config::build_context();
    auto bridge = programBridge(context);
    EXPECT_EQ(bridge->call("greet", {{"name", "Ann"}}).text, "Command greet not allowed by ACL");
    EXPECT_EQ(bridge->call("convert_docx_to_pdf", {{"docxPath", "x"}, {"outputDir", "y"}}).text,
              "DOCX path must be absolute: x");
}

TEST(Plugins, DialogsWithoutAWindowAreRefused) {
    const config::Context context = config::build_context();
    auto bridge = programBridge(context);
    for (const char* command : {"plugin:dialog|message", "plugin:dialog|open"}) {
        SCOPED_TRACE(command);
        const shell::Reply reply = bridge->call(command, {{"message", "hi"}});
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(reply.text, "There is no window to show the dialog in");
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
        responder.answer(plugins::pickedAnswer(
            [&](const std::string& path) { admitted.push_back(path); }, c.paths, c.multiple));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->kind, c.kind);
        EXPECT_EQ(reply->text, c.text);
        EXPECT_EQ(admitted, c.admitted);
    }
}

// Window tests answer the dialogs from a file instead of showing them; only a
// program started with --automation reads the variable that names it.
TEST(Plugins, ScriptedDialogAnswersComeFromTheFileInOrder) {
    const quillora::testing::TempDir dir;
    const auto answers = dir.path() / "answers";
    std::ofstream(answers) << "yes\nno\n/home/u/template.dotx\n\n";

    setenv(plugins::kDialogAnswersVariable, answers.c_str(), 1);
    EXPECT_EQ(plugins::scriptedAnswersFile(false), std::nullopt);
    EXPECT_EQ(plugins::scriptedAnswersFile(true), answers);
    unsetenv(plugins::kDialogAnswersVariable);
    EXPECT_EQ(plugins::scriptedAnswersFile(true), std::nullopt);

    const config::Context context = config::build_context();
    BridgeDriver bridge(context.grantedCommands);
    std::vector<std::string> admitted;
    bridge.add(std::make_unique<plugins::DialogPlugin>(
        nullptr, [&](const std::string& path) { admitted.push_back(path); }, answers));
    struct Step {
        std::string command;
        std::string body;
        std::string want;
    };
    const std::vector<Step> steps = {
        {"plugin:dialog|confirm", R"({"message":"Delete?"})", "true"},
        // A page's line breaks cannot forge lines of the record.
        {"plugin:dialog|message", R"({"message":"Note\nopen: /forged\r\\n"})", "null"},
        {"plugin:dialog|confirm", R"({"message":"Restore?"})", "false"},
        {"plugin:dialog|open", R"({"options":{"multiple":false}})", "\"/home/u/template.dotx\""},
        {"plugin:dialog|open", R"({"options":{}})", "null"},
        // The file has run out: no, and cancel.
        {"plugin:dialog|confirm", R"({"message":"Again?"})", "false"},
        {"plugin:dialog|save", R"({"options":{}})", "null"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command + " " + step.body);
        EXPECT_EQ(bridge.call(step.command, json::parse(step.body)).text, step.want);
    }
    EXPECT_EQ(admitted, std::vector<std::string>{"/home/u/template.dotx"});
    std::ifstream log(answers.string() + ".log");
    std::stringstream recorded;
    recorded << log.rdbuf();
    EXPECT_EQ(recorded.str(), "confirm: Delete?\nmessage: Note\\nopen: /forged\\r\\\\n\n"
                              "confirm: Restore?\n"
                              "open: /home/u/template.dotx\nopen: \nconfirm: Again?\nsave: \n");
}
