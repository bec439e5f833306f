/*
 * Carries out the path plugin's resolve_directory command. It accepts only integer codes 12
 * (temporary folder) or 101 (templates folder). The chosen folder is ensured to exist on each
 * call, and an optional relative path is joined only after lexical normalisation shows it cannot
 * leave that folder. The answer is the path as JSON text, refused if the path is not valid UTF-8.
 * The folders come from the constructor, or are resolved from the system on first use.
 */
#include "plugins/path/path.h"

#include "quillora/common/glib_handle.h"
#include "shell/args.h"
#include "shell/json_text.h"

#include <glib.h>

namespace quillora::plugins {

namespace fs = std::filesystem;

void PathPlugin::initialise(const config::Context&) {
    // Folders given to the constructor are kept, and only a plugin built without them asks the
    // system.
    if (!m_folders)
        m_folders = platform::systemUserFolders();
}

shell::CommandTable PathPlugin::commands() {
    return {{"resolve_directory", [this](shell::Invocation& inv) { return resolveDirectory(inv); },
             shell::RunsOn::Main}};
}

shell::CommandResult PathPlugin::resolveDirectory(shell::Invocation& inv) {
    const nlohmann::json& code = shell::requireValue(inv.args, "directory", inv.command);
    // The integer check comes before get(), so a string "12" or a fractional 12.5 is refused as
    // the wrong type.
    if (!code.is_number_integer())
        return shell::invalidType("directory", inv.command, code, "a base directory code");
    const auto relative = shell::optionalString(inv.args, "path", inv.command);
    const auto wanted = code.get<std::int64_t>();
    if (wanted != kTempDirectory && wanted != kTemplatesDirectory) {
        return Error{"unknown base directory " + shell::dumpJson(code) + ": only " +
                     std::to_string(kTempDirectory) + " (the temporary folder) and " +
                     std::to_string(kTemplatesDirectory) + " (the templates folder) are available"};
    }
    // Repeats the lazy resolution in case the command runs without initialise() having been
    // called.
    if (!m_folders)
        m_folders = platform::systemUserFolders();
    fs::path base;
    if (wanted == kTempDirectory) {
        if (!m_folders->temp)
            return m_folders->temp.error();
        // The folder may have been removed since start (a cleaned runtime folder).
        base = m_folders->temp.value();
        if (Status ready = platform::ensurePrivateFolder(base); !ready)
            return ready.error();
    } else {
        if (!m_folders->templates)
            return Error{"there is no templates folder: no home folder"};
        base = *m_folders->templates;
        if (Status ready = platform::ensureOwnFolder(base, "the templates folder"); !ready)
            return ready.error();
    }
    fs::path result = base;
    if (relative && !relative->empty()) {
        // Normalising first decides the escape check: "a/../../x" becomes "../x" and is refused,
        // while "./" becomes "." and joins nothing.
        fs::path rel = fs::path(*relative).lexically_normal();
        if (rel.is_absolute() || (!rel.empty() && *rel.begin() == ".."))
            return Error{"path " + *relative + " must stay inside the base directory"};
        if (rel != ".")
            result /= rel;
    }
    std::string text = result.string();
    // Strips trailing slashes such as the one left by joining "a/", but keeps a lone "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // The page takes text only; a folder name in another encoding cannot reach it.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Shows only the base folder, with invalid bytes replaced, so the message itself is valid
        // UTF-8 text.
        const GCharPtr shown(g_utf8_make_valid(base.c_str(), -1));
        return Error{std::string(wanted == kTempDirectory ? "the temporary folder "
                                                          : "the templates folder ") +
                     shown.get() + " cannot be given to the page: its path is not valid UTF-8"};
    }
    return shell::Answer::json(text);
}

} // namespace quillora::plugins
