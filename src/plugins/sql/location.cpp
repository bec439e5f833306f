/*
 * Turns a "sqlite:NAME" connection string into its bare file name, or into an error that quotes
 * the whole string and gives the reason.
 */
#include "plugins/sql/location.h"

namespace quillora::plugins::sql {

namespace {

constexpr std::string_view kPrefix = "sqlite:";

Error refusal(std::string_view connectionString, std::string_view reason) {
    return Error{"invalid connection string \"" + std::string(connectionString) +
                 "\": " + std::string(reason)};
}

} // namespace

Result<std::string> fileNameOf(std::string_view connectionString) {
    if (!connectionString.starts_with(kPrefix))
        return refusal(connectionString, "only \"sqlite:\" followed by a file name is supported");
    // For example "sqlite:app.db" yields "app.db", while "sqlite:" leaves an empty name.
    std::string_view name = connectionString.substr(kPrefix.size());
    if (name.empty())
        return refusal(connectionString, "the file name is empty");
    // A NUL would cut the path short when it reaches SQLite's C interface.
    if (name.find('/') != std::string_view::npos || name == "." || name == ".." ||
        name.find('\0') != std::string_view::npos) {
        return refusal(
            connectionString,
            "the database must be a plain file name in the application configuration folder");
    }
    return std::string(name);
}

} // namespace quillora::plugins::sql
