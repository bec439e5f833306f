#pragma once

// The locales our users' desktops run, for the tests of what reads or writes names, numbers or
// dates: the program runs in the desktop's locale (GTK sets it for the whole process at start),
// so such code is tested there as well as in C.

#include "quillora/testing/support.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillora::testing {

// "C" first, then the users' locales.
inline const std::vector<std::string>& userLocales() {
    static const std::vector<std::string> locales{"C", "sk_SK.UTF-8", "cs_CZ.UTF-8"};
    return locales;
}

// Sets the process's locale to `name` (LC_ALL, as GTK does) for the object's life and the one
// before it again at its end. A locale the machine lacks is compiled once per process with
// localedef, from the sources of the Debian package `locales`, into a private folder that LOCPATH
// names while the object lives. Throws std::runtime_error when the locale cannot be had, so that
// the test fails rather than pass in another locale. Not for use by two threads at once.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name) {
        const char* before = std::setlocale(LC_ALL, nullptr);
        m_before = before ? before : "C";
        if (const char* locpath = std::getenv("LOCPATH"))
            m_locpath = locpath;
        if (std::setlocale(LC_ALL, name.c_str()))
            return;
        const std::filesystem::path folder = compiledLocales();
        if (!std::filesystem::exists(folder / name))
            runToolChecked({"localedef", "-i", name.substr(0, name.find('.')), "-f", "UTF-8",
                            (folder / name).string()});
        setenv("LOCPATH", folder.c_str(), 1);
        if (!std::setlocale(LC_ALL, name.c_str())) {
            restore();
            throw std::runtime_error("the locale " + name + " cannot be set, though compiled in " +
                                     folder.string());
        }
    }
    ~ScopedLocale() { restore(); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    static const std::filesystem::path& compiledLocales() {
        static const TempDir folder;
        return folder.path();
    }

    void restore() {
        if (m_locpath)
            setenv("LOCPATH", m_locpath->c_str(), 1);
        else
            unsetenv("LOCPATH");
        std::setlocale(LC_ALL, m_before.c_str());
    }

    std::string m_before;
    std::optional<std::string> m_locpath;
};

} // namespace quillora::testing
