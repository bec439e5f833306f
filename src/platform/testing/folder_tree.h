// For tests: a throw-away home with the XDG folders, and the folder sources
// that name them.
//   root/home/{Desktop,Documents/sub/deep,Downloads}, root/home/Documents/note.txt,
//   root/run (XDG_RUNTIME_DIR, 0700), root/outside/secret.txt (in no scope)
#pragma once

#include "platform/folders.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quillora::platform::testing {

inline void writeText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

inline unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

class FolderTree : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        m_dir.emplace();
        m_root = m_dir->path();
        m_home = m_root / "home";
        for (const char* d : {"Desktop", "Documents/sub/deep", "Downloads"})
            fs::create_directories(m_home / d);
        fs::create_directories(m_root / "outside");
        fs::create_directories(m_root / "run");
        chmod((m_root / "run").c_str(), 0700);
        writeText(m_root / "outside" / "secret.txt", "secret");
        writeText(m_home / "Documents" / "note.txt", "note");
    }
    void TearDown() override {
        namespace fs = std::filesystem;
        // A test may have taken the root's permissions away; the folder goes all the same.
        std::error_code ec;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        m_dir.reset();
    }

    FolderSources sources() const {
        FolderSources s;
        s.home = m_home.string();
        s.runtimeDir = (m_root / "run").string();
        s.cacheHome = (m_root / "cache").string();
        s.desktop = (m_home / "Desktop").string();
        s.documents = (m_home / "Documents").string();
        s.downloads = (m_home / "Downloads").string();
        return s;
    }

    std::optional<::quillora::testing::TempDir> m_dir;
    std::filesystem::path m_root;
    std::filesystem::path m_home;
};

} // namespace quillora::platform::testing
