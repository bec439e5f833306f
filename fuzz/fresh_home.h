// A home of its own for a fuzz target: HOME and the XDG folders point into a
// new folder made before any plugin starts, so runs never touch the user's
// files, and are removed when the process ends. No program is found on PATH
// and no desktop handler is installed, so nothing outside the process starts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quillora::fuzz {

class FreshHome {
public:
    FreshHome() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "quillora-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_root = pattern;
        const fs::path config = m_root / ".config";
        for (const char* dir : {".config", ".local/share", ".cache", "run", "Downloads",
                                "Documents", "Desktop", "system"})
            fs::create_directories(m_root / dir);
        fs::permissions(m_root / "run", fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(config / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
               "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
        set("HOME", m_root);
        set("XDG_CONFIG_HOME", config);
        set("XDG_DATA_HOME", m_root / ".local/share");
        set("XDG_CACHE_HOME", m_root / ".cache");
        set("XDG_RUNTIME_DIR", m_root / "run");
        set("XDG_DATA_DIRS", m_root / "system");
        set("XDG_CONFIG_DIRS", m_root / "system");
        set("PATH", "");
    }
    ~FreshHome() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

private:
    static void set(const char* name, const std::filesystem::path& value) {
        setenv(name, value.c_str(), 1);
    }

    std::filesystem::path m_root;
};

} // namespace quillora::fuzz
