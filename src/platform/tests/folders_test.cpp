/*
 * Tests the folder rules in platform/folders against the throw-away tree that FolderTree builds.
 * Each test starts from sources(), changes one field or one thing on disk, and checks the answers
 * of resolveUserFolders, configFolder, pageDownloadsFolder and the ensure… functions, down to
 * their exact refusal messages and the modes they leave behind. Most tests are tables of cases run
 * in a loop under SCOPED_TRACE, so a failure names its case. Two tests set HOME and XDG_*
 * variables with setenv, because the code they reach reads the process environment itself. The
 * tests of sideName, isSideName and within need no tree.
 */
#include "platform/file_descriptor.h"
#include "platform/folders.h"
#include "platform/testing/folder_tree.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace quillora;
namespace fs = std::filesystem;

using platform::testing::FolderTree;
using platform::testing::modeOf;
using platform::testing::writeText;

// There are three places for the temporary folder, in order: the application's folder in the
// runtime folder itself, then a tmp folder in the cache's application folder, then the same below
// home's .cache. openrun is a runtime folder at mode 0755, to show that access for the group or
// others disqualifies it.
TEST_F(FolderTree, TemporaryFolderIsPrivateAndNeverShared) {
    const fs::path runtimeTemp = m_root / "run" / "com.tessmor.quillora";
    const fs::path cacheTemp = m_root / "cache" / "com.tessmor.quillora" / "tmp";
    const fs::path homeCacheTemp = m_home / ".cache" / "com.tessmor.quillora" / "tmp";
    fs::create_directories(m_root / "openrun");
    chmod((m_root / "openrun").c_str(), 0755);

    struct Case {
        std::string name;
        std::function<void(platform::FolderSources&)> adjust;
        // A case either names the folder expected or, with want left empty, the exact message of
        // the refusal.
        fs::path want;         // empty: no temporary folder
        std::string refusal{}; // then the message that says why
    };
    const std::vector<Case> cases = {
        {"runtime folder", [](auto&) {}, runtimeTemp},
        {"no runtime folder: cache", [](auto& s) { s.runtimeDir.clear(); }, cacheTemp},
        {"runtime folder open to others: cache",
         [&](auto& s) { s.runtimeDir = (m_root / "openrun").string(); }, cacheTemp},
        {"relative runtime folder: cache", [](auto& s) { s.runtimeDir = "run"; }, cacheTemp},
        {"no cache folder: home cache",
         [](auto& s) {
             s.runtimeDir.clear();
             s.cacheHome.clear();
         },
         homeCacheTemp},
        {"nothing usable",
         [](auto& s) {
             s.runtimeDir.clear();
             s.cacheHome.clear();
             s.home.clear();
         },
         {},
         "no temporary folder: neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME names a usable "
         "folder"},
    };
    // Folders made by earlier cases stay on disk; the check at the end relies on the first case
    // having created runtimeTemp.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = sources();
        c.adjust(s);
        auto folders = platform::resolveUserFolders(s);
        if (c.want.empty()) {
            ASSERT_FALSE(folders.temp);
            EXPECT_EQ(folders.temp.error().message, c.refusal);
            continue;
        }
        ASSERT_TRUE(folders.temp) << folders.temp.error().message;
        EXPECT_EQ(folders.temp.value(), c.want);
        // The folder did not exist before the call, so this mode shows that resolveUserFolders
        // creates it private.
        EXPECT_EQ(modeOf(c.want), 0700u);
    }

    // A folder that exists but is open to others, or is a link, is refused, not repaired.
    chmod(runtimeTemp.c_str(), 0755);
    // runtimeTemp was created by the loop's first case and is now at 0755; resolving again must
    // refuse it.
    auto opened = platform::resolveUserFolders(sources());
    EXPECT_FALSE(opened.temp);
    EXPECT_NE(opened.temp.error().message.find("other users have access"), std::string::npos)
        << opened.temp.error().message;
    fs::remove(runtimeTemp);
    // The link leads to a real folder, yet it is refused as "not a folder", so the check looks at
    // the link itself, not at where it leads.
    fs::create_directory_symlink(m_root / "outside", runtimeTemp);
    auto linked = platform::resolveUserFolders(sources());
    EXPECT_FALSE(linked.temp);
    EXPECT_NE(linked.temp.error().message.find("not a folder"), std::string::npos)
        << linked.temp.error().message;
}

// A documents folder is granted only when it is absolute and is neither the root, home, nor a
// folder holding home. The comparison must see through doubled slashes, "." and "..", and trailing
// slashes. "hom" is a prefix of home's path but not a folder above it, and it is granted even
// though it does not exist on disk.
TEST_F(FolderTree, UserFolderThatIsRootHomeOrUnsetGrantsNothing) {
    struct Case {
        std::string name;
        std::string value;
        bool granted;
    };
    const std::vector<Case> cases = {
        {"ordinary folder", (m_home / "Documents").string(), true},
        {"unset", "", false},
        {"relative", "Documents", false},
        {"root", "/", false},
        {"root spelt oddly", "//./", false},
        {"home", m_home.string(), false},
        {"home with trailing slash", m_home.string() + "/", false},
        {"home through ..", (m_home / "Documents" / "..").string(), false},
        {"a folder holding home", m_root.string(), false},
        {"a start of home's path, not a folder above it", (m_root / "hom").string(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = sources();
        s.documents = c.value;
        auto folders = platform::resolveUserFolders(s);
        // Only the documents field is varied and checked; the other sources keep the tree's
        // values.
        EXPECT_EQ(folders.document.has_value(), c.granted);
    }
}

// The XDG user folders come from user-dirs.dirs through GLib, which caches them
// per process; this is the only test here that reads the process's own values.
TEST_F(FolderTree, SystemFoldersComeFromUserDirsFile) {
    // The file names documents as "$HOME/", which resolves to home itself and so must be refused
    // like any other spelling of home.
    fs::create_directories(m_root / "config");
    writeText(m_root / "config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                    "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"
                                                    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    setenv("HOME", m_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
    // GLib caches the user special folders per process; without the reload, the new
    // XDG_CONFIG_HOME and its user-dirs.dirs would not be read.
    g_reload_user_special_dirs_cache();

    auto folders = platform::resolveUserFolders(platform::FolderSources::fromSystem());
    EXPECT_EQ(folders.desktop, m_home / "Desktop");
    EXPECT_FALSE(folders.document) << "documents set to $HOME must grant nothing";
    EXPECT_EQ(folders.download, m_home / "Downloads");
    // XDG_RUNTIME_DIR names the tree's 0700 run folder, so the temporary folder lands there and
    // not in a cache.
    EXPECT_EQ(folders.temp.value(), m_root / "run" / "com.tessmor.quillora");
}

// configFolder only computes a path from configHome and home; nothing is created, which is why
// paths like /cfg and /home/ann need not exist. A relative configHome counts as unset.
TEST_F(FolderTree, ConfigFolderFollowsXdgConfigHome) {
    struct Case {
        std::string name;
        std::string configHome;
        std::string home;
        std::string want;      // empty: no folder
        std::string refusal{}; // then the message that says why
    };
    const std::vector<Case> cases = {
        {"XDG_CONFIG_HOME", "/cfg", "/home/ann", "/cfg/com.tessmor.quillora"},
        {"unset: home", "", "/home/ann", "/home/ann/.config/com.tessmor.quillora"},
        {"relative: home", "cfg", "/home/ann", "/home/ann/.config/com.tessmor.quillora"},
        {"no home", "", "", "",
         "cannot determine the application configuration folder: no home folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sources are default-constructed, so only the two fields under test carry values.
        platform::FolderSources s;
        s.configHome = c.configHome;
        s.home = c.home;
        auto folder = platform::configFolder(s);
        if (c.want.empty()) {
            ASSERT_FALSE(folder);
            EXPECT_EQ(folder.error().message, c.refusal);
            continue;
        }
        ASSERT_TRUE(folder) << folder.error().message;
        EXPECT_EQ(folder.value(), c.want);
    }

    // ensureConfigFolder takes no sources and reads the environment itself; pointing
    // XDG_CONFIG_HOME into the tree keeps the folder it creates inside the tree.
    setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    auto created = platform::ensureConfigFolder();
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ(created.value(), m_root / "config" / "com.tessmor.quillora");
    EXPECT_EQ(modeOf(created.value()), 0700u);

    // A folder left open to others by an earlier version is closed again.
    chmod(created.value().c_str(), 0755);
    // Unlike the temporary and converter folders, an existing configuration folder with a wider
    // mode is narrowed back to 0700 rather than refused.
    ASSERT_TRUE(platform::ensureConfigFolder());
    EXPECT_EQ(modeOf(created.value()), 0700u);
}

// ensureWebViewFolders makes the application folder and its webview folder under both the data and
// the cache base, and leaves all four at 0700. Any that already exist with a wider mode are
// narrowed.
TEST_F(FolderTree, WebViewFoldersArePrivate) {
    auto s = sources();
    s.dataHome = (m_root / "data").string();
    const fs::path dataApp = m_root / "data" / "com.tessmor.quillora";
    const fs::path cacheApp = m_root / "cache" / "com.tessmor.quillora";
    // One of them exists already, open to others.
    fs::create_directories(cacheApp / "webview");
    chmod(cacheApp.c_str(), 0755);
    chmod((cacheApp / "webview").c_str(), 0755);

    auto folders = platform::ensureWebViewFolders(s);
    ASSERT_TRUE(folders) << folders.error().message;
    EXPECT_EQ(folders.value().data, dataApp / "webview");
    EXPECT_EQ(folders.value().cache, cacheApp / "webview");
    for (const auto& f : {dataApp, dataApp / "webview", cacheApp, cacheApp / "webview"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(modeOf(f), 0700u);
    }

    // Unset or relative bases fall back to the home folder's, as for the configuration.
    s.dataHome = "data";
    // With dataHome relative and cacheHome unset, both fall back to home's .local/share and
    // .cache.
    s.cacheHome.clear();
    folders = platform::ensureWebViewFolders(s);
    ASSERT_TRUE(folders) << folders.error().message;
    EXPECT_EQ(folders.value().data, m_home / ".local/share/com.tessmor.quillora/webview");
    EXPECT_EQ(folders.value().cache, m_home / ".cache/com.tessmor.quillora/webview");
    // With home cleared as well, no base is usable, so the call fails.
    s.home.clear();
    EXPECT_FALSE(platform::ensureWebViewFolders(s));
}

// The page's downloads never land in the home folder itself, where a name like
// ".bashrc" would be the shell's; a downloads folder that holds home counts as unset.
TEST_F(FolderTree, PageDownloadsGoToTheDownloadsFolderOrHomeDownloads) {
    // An absolute downloads folder that is neither the root, home, nor a folder holding home is
    // used as given, even with a non-ASCII name. Any other value gives home/Downloads. Paths such
    // as root/dl do not exist beforehand, so the final check shows the function creates the folder
    // it answers.
    struct Case {
        std::string name;
        std::string downloads;
        fs::path want;
    };
    const std::vector<Case> cases = {
        {"XDG downloads folder", (m_root / "dl").string(), m_root / "dl"},
        {"a Slovak desktop's downloads folder", (m_home / "Stiahnuté").string(),
         m_home / "Stiahnuté"},
        {"unset", "", m_home / "Downloads"},
        {"relative", "dl", m_home / "Downloads"},
        {"root", "/", m_home / "Downloads"},
        {"home itself", m_home.string(), m_home / "Downloads"},
        {"home with trailing slash", m_home.string() + "/", m_home / "Downloads"},
        {"home through ..", (m_home / "Desktop" / "..").string(), m_home / "Downloads"},
        {"a folder holding home", m_root.string(), m_home / "Downloads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The tree's Downloads is removed before each case, so the directory check shows the
        // function made it again. The error_code keeps a case where it is already gone from
        // throwing.
        fs::remove(m_home / "Downloads", ec); // empty: made again when needed
        auto s = sources();
        s.downloads = c.downloads;
        EXPECT_EQ(platform::pageDownloadsFolder(s).value(), c.want);
        EXPECT_TRUE(fs::is_directory(c.want));
    }
}

// The home-folder rule holds for the folder a path leads to: a $HOME/Downloads that
// is a link to home used to send every download into home.
TEST_F(FolderTree, PageDownloadsFolderThatLeadsToHomeIsRefused) {
    // disk/dl is the one target outside home that a link may lead to.
    fs::create_directories(m_root / "disk" / "dl");
    struct Case {
        std::string name;
        std::string downloads;        // the XDG value
        fs::path link;                // where $HOME/Downloads leads
        std::optional<fs::path> want; // nullopt: refused
    };
    // $HOME/Downloads becomes a link in each case. It is refused when it resolves to home, a
    // folder holding home, or the root. A link to a folder elsewhere is answered with the link's
    // target, not the link's path.
    const std::vector<Case> cases = {
        {"XDG unset, Downloads a link to home", "", m_home, std::nullopt},
        {"XDG home, Downloads a link to home", m_home.string(), m_home, std::nullopt},
        {"Downloads a link to the folder above home", "", m_root, std::nullopt},
        {"Downloads a link to the root", "", "/", std::nullopt},
        {"Downloads a link to home through ..", "", m_home / "Desktop" / "..", std::nullopt},
        {"Downloads a link to a folder elsewhere", "", m_root / "disk" / "dl",
         m_root / "disk" / "dl"},
        // The XDG folder counts as it resolves, and is answered resolved.
        {"XDG a link to a folder elsewhere", (m_home / "Desktop" / "dl").string(), m_home,
         m_root / "disk" / "dl"},
    };
    // Desktop/dl is a link in home to disk/dl, so the XDG value in the last case has to be
    // resolved before it is judged and answered.
    fs::create_directory_symlink(m_root / "disk" / "dl", m_home / "Desktop" / "dl");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all on a symlink removes only the link, never the folder it leads to, so home and
        // disk/dl survive each round.
        fs::remove_all(m_home / "Downloads");
        fs::create_directory_symlink(c.link, m_home / "Downloads");
        auto s = sources();
        s.downloads = c.downloads;
        const auto folder = platform::pageDownloadsFolder(s);
        if (c.want) {
            EXPECT_EQ(folder.value(), *c.want);
            continue;
        }
        ASSERT_FALSE(folder);
        // The expected message shows the target in canonical form, so the case through ".." reads
        // as plain home.
        EXPECT_EQ(folder.error().message, "The file was not saved: the downloads folder " +
                                              (m_home / "Downloads").string() + " leads to " +
                                              platform::canonicalForm(c.link.string())->string() +
                                              ", the home folder or a folder holding it");
    }
    // With neither home nor a downloads value, there is nowhere to download to.
    auto s = sources();
    s.home.clear();
    s.downloads.clear();
    EXPECT_FALSE(platform::pageDownloadsFolder(s));
}

// Side names carry whole characters: a cut inside one made a name that is no UTF-8.
TEST(SideNames, AreWholeCharactersOfTheirPatternAndFitTheFileSystem) {
    // A side name is "." plus the name cut to at most 200 bytes at a character boundary, then "."
    // and eight random characters. That makes it 10 bytes longer than the kept part.
    struct Case {
        std::string name;
        std::string want; // the part between the leading "." and the random letters
    };
    std::string slovak; // "a" and then "č" after "č": the 200th byte is inside a letter
    slovak += "a";
    for (int i = 0; i < 150; ++i)
        slovak += "č";
    std::string chinese; // three bytes each
    for (int i = 0; i < 100; ++i)
        chinese += "票";
    // Worked sizes: the Slovak text is 1 + 150 × 2 = 301 bytes, and each "č" occupies bytes 2k−1
    // and 2k. Byte index 199 starts a letter, so 199 bytes are kept. Without the leading "a" the
    // letters line up and 200 are kept. The Chinese text keeps 66 letters of three bytes each,
    // which is 198 bytes. Plain ASCII keeps exactly 200.
    const std::vector<Case> cases = {
        {"notes.txt", "notes.txt"},
        {slovak, slovak.substr(0, 199)},
        {slovak.substr(1), slovak.substr(1, 200)},
        {chinese, chinese.substr(0, 198)},
        {std::string(300, 'x'), std::string(200, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.size());
        const std::string side = platform::sideName(c.name);
        EXPECT_TRUE(g_utf8_validate(side.data(), static_cast<gssize>(side.size()), nullptr));
        EXPECT_EQ(side.substr(0, c.want.size() + 2), "." + c.want + ".");
        EXPECT_EQ(side.size(), c.want.size() + 10);
        EXPECT_TRUE(platform::isSideName(side));
    }
    // These are refused in turn: no random part, a hyphen in the random part, no leading dot, an
    // empty middle, seven random characters, and no dot before the random part.
    for (const char* name : {".notes.txt", ".notes.txt.AbC-9xyz", "notes.txt.AbCd9xyz",
                             "..AbCd9xyz", ".notes.txt.AbCd9xy", ".notes.txtAbCd9xyz"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(platform::isSideName(name));
    }
}

// A save killed as it wrote left its hidden side file for good; the next save into the folder
// removes those a day old, and nothing else.
TEST_F(FolderTree, StaleSideFilesAreRemovedAndNothingElse) {
    // Only regular files with a side name and a modification time past the limit are removed. A
    // fresh side file, names of other shapes, a directory with a side name, and a link with a side
    // name all stay.
    const fs::path folder = m_home / "Downloads";
    // Forty-eight hours puts the old entries well past the one-day limit.
    const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool stays;
    };
    const auto oldFile = [&](const fs::path& p) {
        writeText(p, "part of a download");
        fs::last_write_time(p, twoDaysAgo);
    };
    const std::vector<Case> cases = {
        {".big-export.pdf.Q7xk2LmA", oldFile, false},
        {".Faktúra FV-7_2025.pdf.a1B2c3D4", oldFile, false},
        {".notes.txt.zzzzzzzz", [&](const fs::path& p) { writeText(p, "a save in progress"); },
         true},
        {".notes.txt.bak", oldFile, true},
        {".bashrc", oldFile, true},
        {"report.pdf.Q7xk2LmA", oldFile, true},
        {".folder.Q7xk2LmA",
         [&](const fs::path& p) {
             fs::create_directory(p);
             fs::last_write_time(p, twoDaysAgo);
         },
         true},
        {".link.pdf.Q7xk2LmA",
         [&](const fs::path& p) { fs::create_symlink(m_root / "outside" / "secret.txt", p); },
         true},
    };
    for (const auto& c : cases)
        c.make(folder / c.name);
    {
        // removeStaleSideFiles works relative to a directory descriptor. The inner block closes
        // the descriptor before the results are checked.
        platform::FileDescriptor dir(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(dir.valid());
        platform::removeStaleSideFiles(dir.get());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // symlink_status checks the entry itself, so the link case really checks that the link is
        // still there.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.name)), c.stays);
    }
    // The link's target outside every scope is left unread and unremoved.
    EXPECT_EQ(quillora::testing::readText(m_root / "outside" / "secret.txt"), "secret");
}

// The converter's folder is the cache's application folder plus converter. An existing application
// folder that is too open is narrowed, but an existing converter folder that is too open, or is a
// link, is refused and left as it is.
TEST_F(FolderTree, ConverterFolderIsPrivateAndBesideTheTemporaryFolder) {
    auto s = sources();
    const fs::path app = m_root / "cache" / "com.tessmor.quillora";
    const fs::path converter = app / "converter";
    // The application folder exists already, open to others: it is closed.
    fs::create_directories(app);
    chmod(app.c_str(), 0755);
    auto folder = platform::ensureConverterFolder(s);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(folder.value(), converter);
    EXPECT_EQ(modeOf(app), 0700u);
    EXPECT_EQ(modeOf(converter), 0700u);

    // Without a runtime folder the temporary folder moves into the same cache
    // folder, yet the converter's folder stays outside it.
    s.runtimeDir.clear();
    // Without a runtime folder, the temporary folder becomes app/tmp, a sibling of the converter's
    // folder rather than its parent or child.
    auto temp = platform::resolveUserFolders(s).temp;
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp.value(), app / "tmp");
    EXPECT_EQ(platform::ensureConverterFolder(s).value(), converter);

    // Unset or relative: below the home folder; no home, no folder.
    s.cacheHome = "cache";
    // A relative cacheHome counts as unset, so the folder goes below home's .cache.
    EXPECT_EQ(platform::ensureConverterFolder(s).value(),
              m_home / ".cache/com.tessmor.quillora/converter");
    s.home.clear();
    EXPECT_FALSE(platform::ensureConverterFolder(s));

    // Open to others, or a link: refused, not repaired.
    s = sources();
    // 0750 gives the group access but not others, and that alone is enough for a refusal.
    chmod(converter.c_str(), 0750);
    auto opened = platform::ensureConverterFolder(s);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "the converter's folder " + converter.string() +
                                          " cannot be used: other users have access to it");
    // The refused folder's mode is left untouched.
    EXPECT_EQ(modeOf(converter), 0750u);
    fs::remove(converter);
    // The link leads to an existing folder, yet it is refused because the entry itself is not a
    // folder.
    fs::create_directory_symlink(m_root / "outside", converter);
    auto linked = platform::ensureConverterFolder(s);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message, "the converter's folder " + converter.string() +
                                          " cannot be used: it is not a folder");
}

// within compares whole path components. "/srv/ab" is not inside "/srv/a", a folder written with a
// trailing slash still holds its contents, "/" holds every absolute path, and an empty folder
// holds nothing.
TEST(Within, AFolderHoldsItselfAndWhatLiesBelowItOnly) {
    struct Case {
        std::string name, path, folder;
        bool want;
    };
    const std::vector<Case> cases = {
        {"the folder itself", "/srv/a", "/srv/a", true},
        {"a file below it", "/srv/a/b.docx", "/srv/a", true},
        {"a name that only starts like it", "/srv/ab", "/srv/a", false},
        {"the folder above", "/srv", "/srv/a", false},
        {"a folder written with its slash", "/srv/a/b", "/srv/a/", true},
        {"everything below the root", "/etc/passwd", "/", true},
        {"no folder", "/srv/a", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::within(c.path, c.folder), c.want);
    }
}
