#include "plugins/path/path.h"

#include "shell/args.h"

namespace quillora::plugins {

namespace fs = std::filesystem;

void PathPlugin::initialise(const config::Context&, shell::Executor&) {
    if (!m_folders)
        m_folders = systemUserFolders();
}

bool PathPlugin::handle(shell::Invocation& inv) {
    if (inv.command != "resolve_directory")
        return false;
    const nlohmann::json& code = shell::requireValue(inv.args, "directory", inv.command);
    if (!code.is_number_integer()) {
        throw shell::ArgError("invalid args `directory` for command `" + inv.command +
                              "`: invalid type: " + shell::describeJsonValue(code) +
                              ", expected a base directory code");
    }
    const auto relative = shell::optionalString(inv.args, "path", inv.command);
    if (code.get<std::int64_t>() != kTempDirectory) {
        inv.responder.reject("unknown base directory " + code.dump() + ": only " +
                             std::to_string(kTempDirectory) +
                             " (the temporary folder) is available");
        return true;
    }
    if (!m_folders)
        m_folders = systemUserFolders();
    if (!m_folders->temp) {
        inv.responder.reject(m_folders->tempError);
        return true;
    }
    // The folder may have been removed since start (a cleaned runtime folder).
    if (std::string error = ensurePrivateFolder(*m_folders->temp); !error.empty()) {
        inv.responder.reject(error);
        return true;
    }
    fs::path result = *m_folders->temp;
    if (relative && !relative->empty()) {
        fs::path rel = fs::path(*relative).lexically_normal();
        if (rel.is_absolute() || (!rel.empty() && *rel.begin() == "..")) {
            inv.responder.reject("path " + *relative + " must stay inside the base directory");
            return true;
        }
        if (rel != ".")
            result /= rel;
    }
    std::string text = result.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    inv.responder.resolve(text);
    return true;
}

} // namespace quillora::plugins
