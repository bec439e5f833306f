// The folders and files the page may read and write through the fs plugin.
#pragma once

#include "platform/folders.h"
#include "quillora/config.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillora::plugins {

// A path the scope admits, split where the admitting folder ends. `relative`
// was free of ".", ".." and symbolic links when the scope checked it; the file
// work walks it down from `base` one component at a time and refuses any link
// that has appeared since, so a folder swapped for a link meanwhile leads nowhere.
struct ScopedPath {
    std::filesystem::path base;     // a root, a picked folder, or a picked file's folder
    std::filesystem::path relative; // empty for `base` itself
    std::filesystem::path full() const { return relative.empty() ? base : base / relative; }
};

// A root folder of the scope. Below the private temporary folder (`temporary`)
// the page may not reach what would make up a LibreOffice user profile: a
// profile there once let a page bind its own Basic macro to the converter's
// start.
struct ScopeRoot {
    std::filesystem::path path;
    bool temporary = false;
};

// A set of root folders, each admitting itself and everything below it, plus
// the paths the user picked in a file dialog during this run. Paths are
// compared in their canonical form (absolute, normalised, symbolic links
// resolved), so neither ".." nor a link leads out of a root. Thread-safe:
// the dialog admits on the main thread while file jobs check on workers.
//
// Inside a temporary root nothing is admitted, however it was reached, whose
// path below that root has a component "lo-profile" (the folder an earlier
// converter used as its profile) or whose name is "registrymodifications.xcu"
// or ends in ".xba", ".xlb" or ".xlc" (a profile's settings, where events are
// bound, and its Basic libraries), letter case aside.
class FsScope {
public:
    FsScope() = default;
    explicit FsScope(const std::vector<std::filesystem::path>& roots) { setRoots(roots); }
    explicit FsScope(const std::vector<ScopeRoot>& roots) { setRoots(roots); }

    // The roots for the given base folders; a base whose folder is missing grants nothing.
    static std::vector<ScopeRoot> rootsFor(const platform::UserFolders& folders,
                                           const std::vector<config::ScopeBase>& bases);

    // Plain roots, none of them temporary.
    void setRoots(const std::vector<std::filesystem::path>& roots);
    void setRoots(const std::vector<ScopeRoot>& roots);
    bool configured() const;

    // Admits a path the user picked for the rest of the process: the file itself,
    // or a picked folder and its direct entries. Not kept across runs.
    void admit(const std::string& path);

    // Where to act when `path` (absolute) lies in the scope; nullopt otherwise.
    std::optional<ScopedPath> locate(const std::string& path) const;
    // The canonical path to act on when `path` (absolute) lies in the scope; nullopt otherwise.
    std::optional<std::filesystem::path> resolve(const std::string& path) const;

private:
    struct Picked {
        std::filesystem::path path;
        bool folder = false;
    };

    mutable std::mutex m_mutex;
    bool m_configured = false;
    std::vector<ScopeRoot> m_roots; // canonical
    std::vector<Picked> m_picked;
};

} // namespace quillora::plugins
