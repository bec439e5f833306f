// Where and how the converter runs: in a bubblewrap sandbox when one can be made here, or
// directly; in either case a process of the host's own, with the job folder as its world.
#pragma once

#include "converter/job_folder.h"
#include "quillora/common/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::converter {

// How the page is told that LibreOffice could not be started, before the reason.
inline constexpr std::string_view kCannotStart =
    "Failed to execute LibreOffice. Make sure it's installed and in PATH: ";

// A conversion that failed once under way: "LibreOffice conversion failed: " and what.
Error conversionFailure(std::string_view what);

// The sandbox program of one converter and what its first conversion found out about it.
struct Sandbox {
    std::string program;
    std::optional<bool> works;
};

// The start of the command line that runs `program` (found on PATH) for the job: bwrap's options
// and the program's real path when `sandbox` can make the sandbox here, else the program alone.
// Whether it can is asked once, at the first call, with a program that does nothing; a sandbox
// that cannot be made is written to standard error as a warning. In the sandbox the system is
// read-only (with the program's own folder when the system folders do not hold it), /proc, /dev
// and /tmp are fresh, no namespace is shared with the host (so no network), no capability is
// kept, it runs in its own session and dies with its parent; the job folder, at its own path, is
// the only place that can be written.
std::vector<std::string> converterCommand(Sandbox& sandbox, const std::string& program,
                                          const JobFolder& job);

// How the converter ended, and what it wrote to standard error (each ill-formed part of it
// replaced by one U+FFFD).
struct Outcome {
    bool exitedZero = false;
    std::string errText;
};

// Runs `args` with an argument array in the job folder, standard input empty and both output
// streams drained together, so that neither can fill up and stall it. Its environment is the
// host's PATH and locale (LANG, LANGUAGE, LC_*) and TZ, with HOME and TMPDIR in the job folder:
// no variable leads it to the user's folders, session bus or display. The process is killed when
// the host ends, however it ends. Fails when it cannot be started (kCannotStart and the reason)
// or its output cannot be read.
Result<Outcome> runConverter(const std::vector<std::string>& args, const JobFolder& job);

} // namespace quillora::converter
