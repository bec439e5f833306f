// Which file a connection string names: a plain file in the application's
// configuration folder and nothing else.
#pragma once

#include "quillora/common/result.h"

#include <string>
#include <string_view>

namespace quillora::plugins::sql {

// The file name of "sqlite:NAME". Refused: another prefix, an empty name, a
// name with a folder part ("/", so absolute paths too), "." and "..", and a
// NUL byte, so that a connection string can only name a file directly inside
// the configuration folder.
Result<std::string> fileNameOf(std::string_view connectionString);

} // namespace quillora::plugins::sql
