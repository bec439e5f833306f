#pragma once

// The search for the ISDOC document of a received PDF, run in a process of its own,
// quillora-pdf-reader (its answers: pdf_reader/protocol.h), so that no PDF can take the host's
// memory or time. Before the reader starts it gets an address-space limit and a CPU-time limit
// and is tied to the thread that starts it (it is killed when that thread ends); the caller kills
// it when the wall clock runs out. The PDF goes to its standard input; the call waits for it.
//
// Every failure is isdoc::kNoEmbeddedIsdoc, the page's message, with a cause for whoever looks
// further: the engine's own ("the file has more objects than an invoice may ..."), "the file needs
// more memory than an invoice may (...)" or "the file needs more time than an invoice may (...)"
// when a limit ended the reader, or what else ended it. Only a reader that cannot be started
// fails with its own message: kReaderUnavailable, then GLib's reason (which names the program).

#include "quillora/common/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quillora::plugins {

inline constexpr std::string_view kReaderUnavailable = "The PDF reader cannot be started";

// The limits fit the largest file an invoice may be, 50 MiB, with about 100,000 objects (the most
// the engine hands to qpdf), with room to spare: such a file needs about 220 MiB of address space
// and 1.5 s of processor time on the machine they were measured on.
struct PdfReader {
    std::filesystem::path program;
    std::uint64_t addressSpaceBytes = 640u * 1024 * 1024;
    unsigned cpuSeconds = 5;
    std::chrono::milliseconds wallClock{10'000};
};

// quillora-pdf-reader beside the running executable, else in ../libexec/quillora/ from its
// folder (where an installation puts it); the first of the two when neither is there.
std::filesystem::path findPdfReader();

// The embedded ISDOC document of `pdf`, as UTF-8 text, as the reader found it.
Result<std::string> readIsdocFromPdf(const PdfReader& reader, std::span<const std::uint8_t> pdf);

} // namespace quillora::plugins
