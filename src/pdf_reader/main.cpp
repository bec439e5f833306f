// quillora-pdf-reader: the search for the ISDOC document in a received PDF, in a process of its
// own so that the host can bound the memory and time it takes. The answers are in protocol.h.
#include "pdf_reader/protocol.h"
#include "platform/file_descriptor.h"
#include "quillora/isdoc/isdoc.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quillora;

bool writeAll(int fd, std::string_view text) {
    return platform::writeAll(fd, text.data(), text.size());
}

// Allocations that fail under the address-space limit end the process with its own status:
// the engine would otherwise take a failed allocation inside qpdf for an unreadable file.
[[noreturn]] void outOfMemory() {
    (void)writeAll(STDERR_FILENO, "out of memory\n");
    _exit(pdf_reader::kOutOfMemory);
}

int failed(const char* action) {
    (void)writeAll(STDERR_FILENO, std::string(action) + ": " + std::strerror(errno) + "\n");
    return pdf_reader::kInputOutputFailed;
}

} // namespace

int main() {
    std::set_new_handler(outOfMemory);
    // One byte more than the engine takes, so that a larger file reaches its refusal; reserved
    // at once so that reading never holds two copies.
    std::vector<std::uint8_t> pdf;
    pdf.reserve(isdoc::kMaxInputBytes + 1);
    std::uint8_t chunk[65536];
    while (pdf.size() <= isdoc::kMaxInputBytes) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed("reading the PDF");
        }
        const auto take =
            std::min(static_cast<std::size_t>(n), isdoc::kMaxInputBytes + 1 - pdf.size());
        pdf.insert(pdf.end(), chunk, chunk + take);
    }
    const auto found = isdoc::extractIsdocFromPdf(pdf);
    if (!found) {
        (void)writeAll(STDERR_FILENO, found.error().cause);
        return pdf_reader::kNotFound;
    }
    if (!writeAll(STDOUT_FILENO, found.value()))
        return failed("writing the document");
    return pdf_reader::kFound;
}
