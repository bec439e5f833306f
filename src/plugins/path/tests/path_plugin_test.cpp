/*
 * Tests the path plugin's resolve_directory command through a BridgeDriver. The user folders are
 * resolved from a temporary home and a temporary runtime folder made private before resolution.
 * The tests cover the accepted codes and relative paths, the argument errors, that the answered
 * folders lie inside the matching fs scope, that a removed temporary folder is made again with
 * mode 0700, and that a folder whose path is not UTF-8 is refused with a readable message.
 */
#include "plugins/fs/scope.h"
#include "plugins/path/path.h"
#include "quillora/testing/bridge_driver.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace quillora;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class PathCommands : public ::testing::Test {
protected:
    // The runtime folder is created with mode 0700 before the folders are resolved, and the
    // temporary folder is derived from it. The assertion stops the fixture if that resolution
    // fails.
    void SetUp() override {
        m_root = m_dir.path();
        fs::create_directories(m_root / "run");
        chmod((m_root / "run").c_str(), 0700);
        platform::FolderSources s;
        s.home = (m_root / "home").string();
        s.runtimeDir = (m_root / "run").string();
        m_folders = platform::resolveUserFolders(s);
        ASSERT_TRUE(m_folders.temp) << m_folders.temp.error().message;
    }

    // Each call builds a fresh driver and plugin with the given folders, so the system's real
    // folders are never consulted.
    shell::Reply call(const platform::UserFolders& folders, const json& args) {
        quillora::testing::BridgeDriver driver({"plugin:path|resolve_directory"});
        driver.add(std::make_unique<plugins::PathPlugin>(folders));
        return driver.call("plugin:path|resolve_directory", args);
    }

    quillora::testing::TempDir m_dir;
    fs::path m_root;
    platform::UserFolders m_folders;
};

} // namespace

TEST_F(PathCommands, ResolveDirectory) {
    const std::string temp = m_folders.temp.value().string();
    const std::string prefix = "invalid args `directory` for command `resolve_directory`: ";
    struct Case {
        std::string name;
        json args;
        bool ok;
        std::string want; // the folder (as JSON text) or the message
    };
    // want is the JSON-encoded text on success, hence dump(). A null path is answered like no
    // path, and "./" gives the base folder itself.
    const std::vector<Case> cases = {
        {"temporary folder", {{"directory", 12}}, true, json(temp).dump()},
        {"joined path",
         {{"directory", 12}, {"path", "a/INV-1.docx"}},
         true,
         json(temp + "/a/INV-1.docx").dump()},
        {"null path", {{"directory", 12}, {"path", nullptr}}, true, json(temp).dump()},
        {"dot path", {{"directory", 12}, {"path", "./"}}, true, json(temp).dump()},
        {"path leading out",
         {{"directory", 12}, {"path", "a/../../x"}},
         false,
         "path a/../../x must stay inside the base directory"},
        {"absolute path",
         {{"directory", 12}, {"path", "/etc"}},
         false,
         "path /etc must stay inside the base directory"},
        {"unknown code",
         {{"directory", 99}},
         false,
         "unknown base directory 99: only 12 (the temporary folder) and 101 (the templates "
         "folder) are available"},
        {"missing code", json::object(), false,
         prefix + "command resolve_directory missing required key directory"},
        {"code as text",
         {{"directory", "12"}},
         false,
         prefix + "invalid type: string \"12\", expected a base directory code"},
        {"fractional code",
         {{"directory", 12.5}},
         false,
         prefix + "invalid type: floating point `12.5`, expected a base directory code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = call(m_folders, c.args);
        EXPECT_EQ(r.kind == shell::Reply::Kind::Json, c.ok);
        EXPECT_EQ(r.text, c.want);
    }
}

TEST_F(PathCommands, TemporaryFolderIsTheFsScopesAndSurvivesRemoval) {
    auto r = call(m_folders, {{"directory", 12}});
    const fs::path answered = json::parse(r.text).get<std::string>();
    // Checks that the fs plugin's scope, built from the same folders, accepts a file inside the
    // folder this command answered.
    plugins::FsScope scope(plugins::FsScope::rootsFor(m_folders, {config::ScopeBase::Temp}));
    EXPECT_TRUE(scope.resolve((answered / "INV-1.docx").string()));

    // A cleaned runtime folder is made again, private as before.
    fs::remove_all(answered);
    // The second call must make the removed folder again, and the stat below checks it is private.
    r = call(m_folders, {{"directory", 12}});
    ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << r.text;
    struct stat st {};
    ASSERT_EQ(stat(answered.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    platform::UserFolders none;
    none.temp = Error{"no temporary folder: test"};
    // A temporary-folder error from resolution is passed through as the reply text unchanged.
    EXPECT_EQ(call(none, {{"directory", 12}}).text, "no temporary folder: test");
}

TEST_F(PathCommands, TemplatesFolderIsMadePrivateAndLiesInTheFsScope) {
    auto r = call(m_folders, {{"directory", 101}, {"path", "a.dotx"}});
    ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << r.text;
    // The folder lies under the test home's local share directory, and the command creates it with
    // mode 0700 on request.
    const fs::path folder = m_root / "home/.local/share/com.tessmor.quillora/templates";
    EXPECT_EQ(json::parse(r.text).get<std::string>(), (folder / "a.dotx").string());
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    plugins::FsScope scope(plugins::FsScope::rootsFor(m_folders, {config::ScopeBase::Templates}));
    EXPECT_TRUE(scope.resolve((folder / "a.dotx").string()));
    // A sibling folder next to templates lies outside the Templates scope.
    EXPECT_FALSE(scope.resolve((folder.parent_path() / "webview/x").string()));

    platform::UserFolders none;
    // A default UserFolders has no templates folder, which gives the fixed message.
    EXPECT_EQ(call(none, {{"directory", 101}}).text,
              "there is no templates folder: no home folder");
}

TEST_F(PathCommands, TemporaryFolderWhosePathIsNotUtf8IsRefusedPlainly) {
    // An old system's Latin-2 name for the runtime folder: the page can only take text.
    const fs::path run = m_root / "b\xfdh";
    fs::create_directories(run);
    chmod(run.c_str(), 0700);
    platform::FolderSources s;
    s.home = (m_root / "home").string();
    s.runtimeDir = run.string();
    auto folders = platform::resolveUserFolders(s);
    ASSERT_TRUE(folders.temp) << folders.temp.error().message;

    // Folder resolution accepts the non-UTF-8 path, and only the command refuses it. In the
    // expected text the invalid byte shows as U+FFFD.
    auto r = call(folders, {{"directory", 12}});
    EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
    EXPECT_EQ(r.text, "the temporary folder " + m_root.string() +
                          "/b\uFFFDh/com.tessmor.quillora cannot be given to the page: its path "
                          "is not valid UTF-8");
}
