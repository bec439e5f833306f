/*
 * Drives the window plugin's set_language command through a test bridge and checks which tags
 * reach the window and which are refused. A recording window keeps every tag it is handed, so each
 * case can check both the reply the page gets and what the window received. A null handle checks
 * that the command still answers when there is no window.
 */
#include "plugins/window/window.h"
#include "quillora/testing/bridge_driver.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillora;
using nlohmann::json;

namespace {

// A window that records the languages it is given.
class RecordingWindow final : public shell::WindowHandle {
public:
    // No GTK window is given; the tests only watch the language calls.
    GtkWindow* gtkWindow() const override { return nullptr; }
    void setPageLanguage(const std::string& tag) const override { set.push_back(tag); }
    // The setter is const in the interface, so the record must be mutable to be appended to.
    mutable std::vector<std::string> set;
};

// Each call builds a fresh driver that knows only set_language, so no state passes between cases.
// The caller keeps its own shared pointer to the window, so the record stays readable after the
// plugin is gone.
shell::Reply call(std::shared_ptr<const shell::WindowHandle> window, const json& args) {
    quillora::testing::BridgeDriver driver({"plugin:window|set_language"});
    driver.add(std::make_unique<plugins::WindowPlugin>(std::move(window)));
    return driver.call("plugin:window|set_language", args);
}

} // namespace

TEST(WindowPlugin, SetLanguage) {
    const std::string argError = "invalid args `language` for command `set_language`: ";
    struct Case {
        std::string name;
        json args;
        std::string want; // the language the window gets, or the refusal
        bool ok;
    };
    // Accepted tags are passed on unchanged. Refusals cover the first subtag's length, empty and
    // over-long subtags, more than three subtags after the first, and a wrong or missing argument.
    const std::vector<Case> cases = {
        {"Slovak", {{"language", "sk"}}, "sk", true},
        {"Czech", {{"language", "cs"}}, "cs", true},
        {"with a region", {{"language", "en-GB"}}, "en-GB", true},
        {"three subtags", {{"language", "sr-Latn-RS-x1"}}, "sr-Latn-RS-x1", true},
        {"empty", {{"language", ""}}, "invalid language tag for the window: \"\"", false},
        {"one letter", {{"language", "s"}}, "invalid language tag for the window: \"s\"", false},
        {"a locale name",
         {{"language", "sk_SK.UTF-8"}},
         "invalid language tag for the window: \"sk_SK.UTF-8\"",
         false},
        {"an empty subtag",
         {{"language", "sk-"}},
         "invalid language tag for the window: \"sk-\"",
         false},
        {"four subtags",
         {{"language", "en-a-b-c-d"}},
         "invalid language tag for the window: \"en-a-b-c-d\"",
         false},
        {"a subtag of nine",
         {{"language", "en-abcdefghi"}},
         "invalid language tag for the window: \"en-abcdefghi\"",
         false},
        {"not a text",
         {{"language", 7}},
         argError + "invalid type: integer `7`, expected a string",
         false},
        {"missing", json::object(), argError + "command set_language missing required key language",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new window, so the record holds only this case's calls.
        auto window = std::make_shared<RecordingWindow>();
        const shell::Reply reply = call(window, c.args);
        if (c.ok) {
            EXPECT_EQ(reply.kind, shell::Reply::Kind::Json);
            EXPECT_EQ(reply.text, "null");
            // Exactly one call is expected, carrying the tag as given.
            EXPECT_EQ(window->set, std::vector<std::string>{c.want});
        } else {
            EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
            EXPECT_EQ(reply.text, c.want);
            // A refused tag must never reach the window, so validation has to come before the
            // window call.
            EXPECT_TRUE(window->set.empty());
        }
    }
}

// The test harness has no window: the page's call succeeds and changes nothing.
TEST(WindowPlugin, WithoutAWindowNothingChanges) {
    // With a null window handle the command still checks the tag and answers null.
    const shell::Reply reply = call(nullptr, {{"language", "sk"}});
    EXPECT_EQ(reply.kind, shell::Reply::Kind::Json);
    EXPECT_EQ(reply.text, "null");
}
