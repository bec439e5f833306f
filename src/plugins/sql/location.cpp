#include "plugins/sql/location.h"

#include "quillora/config.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillora::plugins::sql {

namespace {

constexpr std::string_view kPrefix = "sqlite:";

std::string refusal(std::string_view connectionString, std::string_view reason) {
    return "invalid connection string \"" + std::string(connectionString) +
           "\": " + std::string(reason);
}

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> homeFolder() {
    if (auto home = absoluteEnv("HOME"))
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

} // namespace

Result<std::string> fileNameOf(std::string_view connectionString) {
    if (!connectionString.starts_with(kPrefix)) {
        return Result<std::string>::failure(
            refusal(connectionString, "only \"sqlite:\" followed by a file name is supported"));
    }
    std::string_view name = connectionString.substr(kPrefix.size());
    if (name.empty()) {
        return Result<std::string>::failure(refusal(connectionString, "the file name is empty"));
    }
    if (name.find('/') != std::string_view::npos || name == "." || name == ".." ||
        name.find('\0') != std::string_view::npos) {
        return Result<std::string>::failure(refusal(
            connectionString,
            "the database must be a plain file name in the application configuration folder"));
    }
    return std::string(name);
}

Result<std::filesystem::path> configFolder() {
    std::optional<std::filesystem::path> base = absoluteEnv("XDG_CONFIG_HOME");
    if (!base) {
        auto home = homeFolder();
        if (!home) {
            return Result<std::filesystem::path>::failure(
                "cannot determine the application configuration folder: no home folder");
        }
        base = *home / ".config";
    }
    return *base / std::string(config::kIdentifier);
}

Result<std::filesystem::path> ensureConfigFolder() {
    auto folder = configFolder();
    if (!folder.ok())
        return folder;
    if (g_mkdir_with_parents(folder.value().c_str(), 0700) != 0) {
        const int error = errno;
        return Result<std::filesystem::path>::failure(
            "cannot create the application configuration folder " + folder.value().string() + ": " +
            std::strerror(error));
    }
    return folder;
}

} // namespace quillora::plugins::sql
