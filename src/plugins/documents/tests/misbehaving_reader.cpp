// A stand-in for quillora-pdf-reader that misbehaves as the first word of its input says, for the
// tests of the limits the documents plugin runs the reader under:
//   hog    takes memory until an allocation fails, then ends as the reader does then (status 3);
//          gives up after 2 GiB with status 0 and "no limit" on standard output
//   spin   spends processor time for ever
//   sleep  waits for ever, spending none
//   quit   ends at once with status 1, leaving the rest of its input unread
#include "pdf_reader/protocol.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

int main() {
    char word[8] = {};
    if (read(STDIN_FILENO, word, 5) < 3)
        return 2;
    const std::string_view mode(word);
    if (mode.starts_with("hog")) {
        constexpr std::size_t kChunk = 16u << 20;
        for (std::size_t taken = 0; taken < (std::size_t{2} << 30); taken += kChunk) {
            void* memory = std::malloc(kChunk);
            if (memory == nullptr)
                return quillora::pdf_reader::kOutOfMemory;
            std::memset(memory, 1, kChunk);
        }
        (void)!write(STDOUT_FILENO, "no limit", 8);
        return quillora::pdf_reader::kFound;
    }
    if (mode.starts_with("spin")) {
        volatile unsigned long turns = 0;
        for (;;)
            turns = turns + 1;
    }
    if (mode.starts_with("sleep")) {
        for (;;)
            pause();
    }
    return quillora::pdf_reader::kNotFound;
}
