#pragma once

// How quillora-pdf-reader answers the documents plugin, which runs it for every received PDF so
// that no PDF can take the host's memory or time: the PDF on standard input; the exit status and
// the two output streams below. Beyond these, the process may die by a signal: SIGXCPU or
// SIGKILL when its CPU time ran out (RLIMIT_CPU), SIGKILL when the host's wall clock ran out,
// others when it broke down.

namespace quillora::pdf_reader {

// The embedded ISDOC document, as UTF-8 text, on standard output.
inline constexpr int kFound = 0;
// No embedded ISDOC document (the engine's refusal); standard error holds its cause, if any.
inline constexpr int kNotFound = 1;
// Standard input or output failed; standard error says how.
inline constexpr int kInputOutputFailed = 2;
// An allocation failed: the file needs more memory than the address-space limit allows.
inline constexpr int kOutOfMemory = 3;

// The name of the program, found beside the host's executable or in ../libexec/quillora/.
inline constexpr const char* kProgramName = "quillora-pdf-reader";

} // namespace quillora::pdf_reader
