/*
 * Decides whether an absolute path lies in the fs plugin's scope and answers it as a base folder
 * plus the part below it. Every candidate is first put in canonical form, then checked against the
 * configured roots and against the paths admitted from the file dialog. setRoots replaces the
 * roots wholesale and marks the scope configured, admit appends picked paths, and locate reads
 * both lists under the same mutex. Below temporary roots, profile-like paths are refused before
 * any root or picked path is consulted, so admitting such a path changes nothing.
 */
#include "plugins/fs/scope.h"

#include <glib.h>

namespace quillora::plugins {

namespace fs = std::filesystem;

namespace {

// Lowers ASCII letters only, byte by byte, so UTF-8 bytes of other letters pass unchanged and
// "LO-Profile" becomes "lo-profile".
std::string asciiLower(std::string text) {
    for (char& c : text)
        c = g_ascii_tolower(c);
    return text;
}

// Whether `relative`, a path below a temporary root, names a LibreOffice
// profile folder or one of the files through which a profile runs code.
bool profileLike(const fs::path& relative) {
    // Any component matches, not only the first: "a/lo-profile" is refused as well as
    // "lo-profile/user/x".
    for (const auto& part : relative) {
        if (asciiLower(part.string()) == "lo-profile")
            return true;
    }
    // Only the last component is tested against the settings name and suffixes, so
    // "Module1.xba.txt" passes while "Module1.XBA" does not; an empty relative path has an empty
    // name and matches nothing here.
    const std::string name = asciiLower(relative.filename().string());
    return name == "registrymodifications.xcu" || name.ends_with(".xba") ||
           name.ends_with(".xlb") || name.ends_with(".xlc");
}

} // namespace

// Keeps the order of `bases`, and a base listed twice yields its root twice. Only the Temp base
// marks its root temporary, so the profile rule applies below it alone.
std::vector<ScopeRoot> FsScope::rootsFor(const platform::UserFolders& folders,
                                         const std::vector<config::ScopeBase>& bases) {
    std::vector<ScopeRoot> roots;
    for (auto base : bases) {
        switch (base) {
        case config::ScopeBase::Temp:
            if (folders.temp)
                roots.push_back({folders.temp.value(), true});
            break;
        case config::ScopeBase::Desktop:
            if (folders.desktop)
                roots.push_back({*folders.desktop});
            break;
        case config::ScopeBase::Document:
            if (folders.document)
                roots.push_back({*folders.document});
            break;
        case config::ScopeBase::Download:
            if (folders.download)
                roots.push_back({*folders.download});
            break;
        case config::ScopeBase::Templates:
            if (folders.templates)
                roots.push_back({*folders.templates});
            break;
        }
    }
    return roots;
}

// Wraps each path with `temporary` left false, then shares the canonicalising overload.
void FsScope::setRoots(const std::vector<fs::path>& roots) {
    std::vector<ScopeRoot> plain;
    for (const auto& root : roots)
        plain.push_back({root});
    setRoots(plain);
}

// Roots whose canonical form cannot be had are dropped rather than failing the call, so the scope
// only narrows.
void FsScope::setRoots(const std::vector<ScopeRoot>& roots) {
    std::vector<ScopeRoot> canonical;
    for (const auto& root : roots) {
        auto c = platform::canonicalForm(root.path.string());
        // The root folder itself would open the whole file system.
        if (c && *c != "/")
            canonical.push_back({*c, root.temporary});
    }
    // Canonical forms are computed before the lock is taken, so file-system lookups do not hold up
    // concurrent checks; the assignment replaces earlier roots instead of adding to them.
    std::lock_guard lock(m_mutex);
    m_roots = std::move(canonical);
    // Set even when every root was dropped, so configured() reports that setRoots ran, not that a
    // root exists.
    m_configured = true;
}

bool FsScope::configured() const {
    std::lock_guard lock(m_mutex);
    return m_configured;
}

// A path that does not exist yet can be admitted, as a save dialog gives: is_directory then
// reports its failure through `ec` and yields false, so it counts as a file. The folder flag is
// fixed now, and repeated admits append duplicates.
void FsScope::admit(const std::string& path) {
    auto c = platform::canonicalForm(path);
    if (!c || *c == "/")
        return;
    std::error_code ec;
    const bool folder = fs::is_directory(*c, ec);
    std::lock_guard lock(m_mutex);
    m_picked.push_back({*c, folder});
}

// Order matters: the profile refusal first, then the roots, then the picked paths, so neither a
// root nor a pick can admit a profile path below a temporary root.
std::optional<ScopedPath> FsScope::locate(const std::string& path) const {
    auto c = platform::canonicalForm(path);
    if (!c)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // The part of `c` below `root`, which contains it.
    const auto below = [&c](const fs::path& root) {
        const std::string& text = c->native();
        return text.size() > root.native().size() ? fs::path(text.substr(root.native().size() + 1))
                                                  : fs::path();
    };
    // Every temporary root is checked before any root admits, so a path lying in both a plain root
    // and a temporary one is still refused.
    for (const auto& r : m_roots) {
        if (r.temporary && platform::within(c->native(), r.path.native()) &&
            profileLike(below(r.path)))
            return std::nullopt;
    }
    // The first containing root wins and becomes the base.
    for (const auto& r : m_roots) {
        if (platform::within(c->native(), r.path.native()))
            return ScopedPath{r.path, below(r.path)};
    }
    // A picked file matches only itself, answered as its folder plus its name; a picked folder
    // matches itself, with an empty relative part, and its direct entries, never deeper ones.
    for (const auto& picked : m_picked) {
        if (*c == picked.path)
            return picked.folder ? ScopedPath{*c, {}} : ScopedPath{c->parent_path(), c->filename()};
        if (picked.folder && c->parent_path() == picked.path)
            return ScopedPath{picked.path, c->filename()};
    }
    return std::nullopt;
}

// Returns the same canonical path that locate splits, joined again by full().
std::optional<fs::path> FsScope::resolve(const std::string& path) const {
    auto located = locate(path);
    if (!located)
        return std::nullopt;
    return located->full();
}

} // namespace quillora::plugins
