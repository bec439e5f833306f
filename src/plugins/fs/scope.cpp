#include "plugins/fs/scope.h"

namespace quillora::plugins {

namespace fs = std::filesystem;

namespace {

bool within(const fs::path& path, const fs::path& root) {
    const std::string& p = path.native();
    const std::string& r = root.native();
    return p == r || (p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/');
}

} // namespace

std::vector<fs::path> FsScope::rootsFor(const platform::UserFolders& folders,
                                        const std::vector<config::ScopeBase>& bases) {
    std::vector<fs::path> roots;
    for (auto base : bases) {
        switch (base) {
        case config::ScopeBase::Temp:
            if (folders.temp)
                roots.push_back(folders.temp.value());
            break;
        case config::ScopeBase::Desktop:
            if (folders.desktop)
                roots.push_back(*folders.desktop);
            break;
        case config::ScopeBase::Document:
            if (folders.document)
                roots.push_back(*folders.document);
            break;
        case config::ScopeBase::Download:
            if (folders.download)
                roots.push_back(*folders.download);
            break;
        case config::ScopeBase::Templates:
            if (folders.templates)
                roots.push_back(*folders.templates);
            break;
        }
    }
    return roots;
}

void FsScope::setRoots(const std::vector<fs::path>& roots) {
    std::vector<fs::path> canonical;
    for (const auto& root : roots) {
        auto c = platform::canonicalForm(root.string());
        // The root folder itself would open the whole file system.
        if (c && *c != "/")
            canonical.push_back(*c);
    }
    std::lock_guard lock(m_mutex);
    m_roots = std::move(canonical);
    m_configured = true;
}

bool FsScope::configured() const {
    std::lock_guard lock(m_mutex);
    return m_configured;
}

void FsScope::admit(const std::string& path) {
    auto c = platform::canonicalForm(path);
    if (!c || *c == "/")
        return;
    std::error_code ec;
    const bool folder = fs::is_directory(*c, ec);
    std::lock_guard lock(m_mutex);
    m_picked.push_back({*c, folder});
}

std::optional<ScopedPath> FsScope::locate(const std::string& path) const {
    auto c = platform::canonicalForm(path);
    if (!c)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    for (const auto& r : m_roots) {
        if (within(*c, r)) {
            const std::string& text = c->native();
            return ScopedPath{r, text.size() > r.native().size()
                                     ? fs::path(text.substr(r.native().size() + 1))
                                     : fs::path()};
        }
    }
    for (const auto& picked : m_picked) {
        if (*c == picked.path)
            return picked.folder ? ScopedPath{*c, {}} : ScopedPath{c->parent_path(), c->filename()};
        if (picked.folder && c->parent_path() == picked.path)
            return ScopedPath{picked.path, c->filename()};
    }
    return std::nullopt;
}

std::optional<fs::path> FsScope::resolve(const std::string& path) const {
    auto located = locate(path);
    if (!located)
        return std::nullopt;
    return located->full();
}

} // namespace quillora::plugins
