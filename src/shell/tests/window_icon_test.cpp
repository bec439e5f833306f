#include "quillora/testing/support.h"
#include "shell/window_icon.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace quillora;
namespace fs = std::filesystem;

namespace {

TEST(WindowIcon, TheIconFolderIsTheShareFolderBesideTheExecutablesFolder) {
    const struct {
        const char* executable;
        const char* folder;
    } cases[] = {
        {"/usr/bin/quillora", "/usr/share/icons"},
        {"/opt/quillora 1/bin/quillora", "/opt/quillora 1/share/icons"},
        {"/home/me/src/quillora/build/quillora", "/home/me/src/quillora/share/icons"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::installedIconFolder(c.executable), fs::path(c.folder)) << c.executable;
}

// An icon theme that sees only the folders a test gives it, never the machine's own icons. The
// theme's folders are named by hicolor's index, which the system holds once for every prefix
// (hicolor-icon-theme, which GTK depends on); without it GTK finds no hicolor icon at all.
class InstalledIcon : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir.path() / "system" / "hicolor");
        m_dir.write(
            "system/hicolor/index.theme",
            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,256x256/apps,scalable/apps\n"
            "\n[48x48/apps]\nSize=48\nType=Threshold\n"
            "\n[256x256/apps]\nSize=256\nType=Threshold\n"
            "\n[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        const std::string system = (m_dir.path() / "system").string();
        const gchar* paths[] = {system.c_str()};
        gtk_icon_theme_set_search_path(m_theme, paths, 1);
    }
    void TearDown() override { g_object_unref(m_theme); }

    // PREFIX/bin/quillora, with the icon files at the given paths under PREFIX.
    fs::path install(const std::string& prefix, const std::vector<std::string>& icons) const {
        const fs::path root = m_dir.path() / prefix;
        fs::create_directories(root / "bin");
        quillora::testing::writeFile(root / "bin" / "quillora", {});
        for (const auto& icon : icons) {
            // The theme goes by the files' names; it reads none until an icon is drawn.
            fs::create_directories((root / icon).parent_path());
            quillora::testing::writeFile(root / icon, {});
        }
        return root / "bin" / "quillora";
    }

    std::vector<std::string> searchPath() const {
        gchar** paths = nullptr;
        gint count = 0;
        gtk_icon_theme_get_search_path(m_theme, &paths, &count);
        std::vector<std::string> out(paths, paths + count);
        g_strfreev(paths);
        return out;
    }

    quillora::testing::TempDir m_dir;
    GtkIconTheme* m_theme = gtk_icon_theme_new();
};

TEST_F(InstalledIcon, IsNamedWhereTheInstallationHoldsIt) {
    const struct {
        const char* name;
        std::vector<std::string> icons;
    } cases[] = {
        {"one size", {"share/icons/hicolor/48x48/apps/com.tessmor.quillora.png"}},
        {"scalable only", {"share/icons/hicolor/scalable/apps/com.tessmor.quillora.svg"}},
    };
    for (const auto& c : cases) {
        const fs::path program = install(c.name, c.icons);
        EXPECT_EQ(shell::installedIconName(m_theme, program), "com.tessmor.quillora") << c.name;
    }
}

TEST_F(InstalledIcon, IsNothingWhereNoIconOfThatNameIsInstalled) {
    const struct {
        const char* name;
        std::vector<std::string> icons;
    } cases[] = {
        {"no icons", {}},
        {"another program's icon", {"share/icons/hicolor/48x48/apps/org.example.other.png"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::installedIconName(m_theme, install(c.name, c.icons)), std::nullopt)
            << c.name;
    }
}

TEST_F(InstalledIcon, IsFoundInTheThemesOtherFoldersAndTheFolderIsAddedOnce) {
    // The program in a build folder, its icon installed for the whole system.
    const fs::path program = install("build", {});
    const fs::path system = m_dir.path() / "system" / "hicolor" / "256x256" / "apps";
    fs::create_directories(system);
    quillora::testing::writeFile(system / "com.tessmor.quillora.png", {});
    EXPECT_EQ(shell::installedIconName(m_theme, program), "com.tessmor.quillora");
    EXPECT_EQ(shell::installedIconName(m_theme, program), "com.tessmor.quillora");
    const auto paths = searchPath();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), shell::installedIconFolder(program).string()),
              1);
}

} // namespace
