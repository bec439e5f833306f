// The window-less harness as the page's host tests drive it: one JSON line in, one out.
#include "quillora/testing/support.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The harness's answer lines to `requests`, run in a private home.
std::vector<json> answers(const std::string& requests) {
    const char* program = std::getenv("QUILLORA_HARNESS");
    if (program == nullptr)
        throw std::runtime_error("QUILLORA_HARNESS names no harness");
    const quillora::testing::TempDir home;
    std::unique_ptr<GSubprocessLauncher, decltype(&g_object_unref)> launcher(
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDERR_SILENCE)),
        g_object_unref);
    g_subprocess_launcher_setenv(launcher.get(), "HOME", home.path().c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "XDG_CONFIG_HOME",
                                 (home.path() / "config").c_str(), TRUE);
    GError* error = nullptr;
    std::unique_ptr<GSubprocess, decltype(&g_object_unref)> child(
        g_subprocess_launcher_spawn(launcher.get(), &error, program, nullptr), g_object_unref);
    if (!child)
        throw std::runtime_error(std::string("cannot start the harness: ") + error->message);
    char* out = nullptr;
    if (!g_subprocess_communicate_utf8(child.get(), requests.c_str(), nullptr, &out, nullptr,
                                       &error))
        throw std::runtime_error(std::string("the harness failed: ") + error->message);
    std::istringstream lines(out ? out : "");
    g_free(out);
    std::vector<json> parsed;
    for (std::string line; std::getline(lines, line);)
        parsed.push_back(json::parse(line));
    return parsed;
}

// A lone 0xFF byte in what a command answers, whether an answer or a failure, reaches the page
// as U+FFFD in valid JSON.
TEST(Harness, IllFormedUtf8ReachesThePageAsReplacement) {
    const std::string requests =
        R"({"id":1,"cmd":"plugin:sql|load","args":{"db":"sqlite:a.db"}})"
        "\n"
        R"({"id":2,"cmd":"plugin:sql|select","args":{"db":"sqlite:a.db","query":"SELECT CAST(X'61FF' AS TEXT) AS s"}})"
        "\n"
        R"({"id":3,"cmd":"plugin:fs|write_file","bytes":"","headers":{"path":"%FF"}})"
        "\n";
    const std::vector<json> got = answers(requests);
    ASSERT_EQ(got.size(), 3u);
    const std::string replacement = "\xEF\xBF\xBD";
    for (const json& line : got) {
        const int id = line.at("id").get<int>();
        SCOPED_TRACE(id);
        if (id == 2) {
            EXPECT_EQ(line.at("ok"), json::parse(R"([{"s":"a)" + replacement + R"("}])"));
        } else if (id == 3) {
            EXPECT_EQ(line.at("err"), "forbidden path: " + replacement);
        }
    }
}

// A run asked to test under a locale must not pass in another: the harness stops before it
// answers anything.
TEST(Harness, RefusesToStartOutsideTheLocaleAskedFor) {
    struct Case {
        std::string name;
        std::string locale;
        std::string want;
    };
    const char* program = std::getenv("QUILLORA_HARNESS");
    ASSERT_NE(program, nullptr);
    const std::vector<Case> cases{
        {"a locale the machine lacks", "xx_XX.UTF-8", "cannot set the locale from the environment"},
        {"another locale", "C.UTF-8", "got the numeric locale C.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quillora::testing::ToolRun run = quillora::testing::runTool(
            {"env", "QUILLORA_TEST_LOCALE=sk_SK.UTF-8", "LC_ALL=" + c.locale, program});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.want), std::string::npos) << run.err;
    }
}

} // namespace
