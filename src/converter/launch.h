// How a conversion starts LibreOffice: the program found through PATH alone, and its command
// line for the job (in the sandbox when one can be made, with the job's profile).
#pragma once

#include "converter/job_folder.h"
#include "converter/sandbox.h"
#include "quillora/common/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::converter {

// `name` in the folders of PATH, in order. Relative and empty entries (which
// would mean the working folder) are skipped, and nothing is looked up next to
// the executable: only the user's own PATH decides which program runs.
std::optional<std::string> findInPath(std::string_view name);

// The whole command line that converts the job's `input` (relative to the job folder) into a PDF
// in out/: converterCommand() for `program`, then `-env:UserInstallation=<profile>
// --headless --convert-to pdf --outdir <job>/out <job>/<input>`. Fails when the profile folder
// has no file URI.
Result<std::vector<std::string>> sofficeCommand(Sandbox& sandbox, const std::string& program,
                                                const JobFolder& job, const std::string& input);

} // namespace quillora::converter
