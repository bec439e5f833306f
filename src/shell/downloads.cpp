#include "shell/downloads.h"

#include <string>

namespace quillora::shell {

namespace fs = std::filesystem;

namespace {

std::string safeBaseName(std::string_view suggested) {
    std::string name(suggested);
    // Both separators count: a name from a Windows peer may carry backslashes.
    auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    std::string cleaned;
    for (char c : name) {
        if (c != '\0' && static_cast<unsigned char>(c) >= 0x20)
            cleaned += c;
    }
    if (cleaned.empty() || cleaned == "." || cleaned == "..")
        return "download";
    return cleaned;
}

} // namespace

fs::path downloadDestination(const fs::path& folder, std::string_view suggestedName) {
    const std::string base = safeBaseName(suggestedName);
    // A leading dot is part of the stem (".bashrc"), not an extension.
    auto dot = base.rfind('.');
    std::string stem = base;
    std::string ext;
    if (dot != std::string::npos && dot > 0) {
        stem = base.substr(0, dot);
        ext = base.substr(dot);
    }
    fs::path candidate = folder / base;
    std::error_code ec;
    for (int n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    }
    return candidate;
}

} // namespace quillora::shell
