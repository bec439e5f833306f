/*
 * Checks the exact error texts of the host's own commands for bad arguments and unknown command
 * names, and checks one good greet answer. The helper sends each command through a real bridge
 * that grants only convert_docx_to_pdf and greet and passes it on to a fresh HostCommands. The
 * grant check comes before any argument is read, so names that differ only in letter case are
 * refused as not allowed by ACL.
 */
#include "app/commands.h"
#include "quillora/testing/bridge_driver.h"

#include <gtest/gtest.h>

using namespace quillora;
using nlohmann::json;

namespace {

// Sends the command through the real bridge to a host's own commands, each
// on the thread its row names (here the caller's), and answers its answer.
shell::Reply call(const std::string& command, const json& args) {
    const app::HostCommands host;
    // The grant list is compared with exact letter case, so "Greet" and "convert_docx_to_PDF" fail
    // here rather than in dispatch.
    quillora::testing::BridgeDriver driver({"convert_docx_to_pdf", "greet"});
    driver.handleCommands([&host](shell::Invocation& inv) { return host.dispatch_command(inv); });
    return driver.call(command, args);
}

} // namespace

TEST(HostCommands, ArgumentsAndCommandNames) {
    const std::string pre = "invalid args `docxPath` for command `convert_docx_to_pdf`: ";
    const std::string preOut = "invalid args `outputDir` for command `convert_docx_to_pdf`: ";
    struct Case {
        std::string name;
        std::string command;
        json args;
        std::string want;
    };
    // Arguments are checked in a fixed order, docxPath before outputDir, and the first bad one
    // sets the message. With docxPath null and outputDir 1, only docxPath is named.
    const std::vector<Case> cases = {
        {"nothing", "convert_docx_to_pdf", json::object(),
         pre + "command convert_docx_to_pdf missing required key docxPath"},
        {"docxPath a number",
         "convert_docx_to_pdf",
         {{"docxPath", 5}},
         pre + "invalid type: integer `5`, expected a string"},
        {"first faulty decides",
         "convert_docx_to_pdf",
         {{"docxPath", nullptr}, {"outputDir", 1}},
         pre + "invalid type: null, expected a string"},
        {"outputDir missing",
         "convert_docx_to_pdf",
         {{"docxPath", "/nowhere.docx"}},
         preOut + "command convert_docx_to_pdf missing required key outputDir"},
        {"outputDir a list",
         "convert_docx_to_pdf",
         {{"docxPath", "/x"}, {"outputDir", json::array()}},
         preOut + "invalid type: sequence, expected a string"},
        {"other letter case",
         "convert_docx_to_PDF",
         {{"docxPath", "/x"}, {"outputDir", "/"}},
         "Command convert_docx_to_PDF not allowed by ACL"},
        {"Greet", "Greet", {{"name", "x"}}, "Command Greet not allowed by ACL"},
        {"greet without name", "greet", json::object(),
         "invalid args `name` for command `greet`: command greet missing required key name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = call(c.command, c.args);
        EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(r.text, c.want);
    }
    // An empty name is still a string, so greet answers and leaves nothing between "Hello, " and
    // "!".
    auto g = call("greet", {{"name", ""}});
    ASSERT_EQ(g.kind, shell::Reply::Kind::Json);
    // A JSON reply carries the encoded value, so the expected text is the dumped string, quotes
    // included.
    EXPECT_EQ(g.text, json("Hello, ! You've been greeted from the Quillora host!").dump());
}
