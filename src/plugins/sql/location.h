// Where the SQL plugin keeps its files: connection strings name plain files in
// the application's configuration folder and nothing else.
#pragma once

#include "plugins/sql/database.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillora::plugins::sql {

// The file name of "sqlite:NAME". Refused: another prefix, an empty name, a
// name with a folder part ("/", so absolute paths too), "." and "..", and a
// NUL byte, so that a connection string can only name a file directly inside
// the configuration folder.
Result<std::string> fileNameOf(std::string_view connectionString);

// $XDG_CONFIG_HOME/<identifier> (when that variable holds an absolute path),
// else ~/.config/<identifier>. Read afresh on every call.
Result<std::filesystem::path> configFolder();

// configFolder(), created with mode 0700 together with any missing parents.
Result<std::filesystem::path> ensureConfigFolder();

} // namespace quillora::plugins::sql
