// The body of a page's call as the web view hands it over: a stream, read in
// steps on the main loop, so that the window keeps answering while a large
// body arrives, and never held beyond the largest request the host takes.
#pragma once

#include "quillora/common/limits.h"
#include "quillora/common/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _GInputStream GInputStream;

namespace quillora::shell {

struct BodyLimits {
    std::size_t maxBytes = kMaxRequestBytes;
    // The most one read asks for (at least 1); the main loop runs between reads.
    std::size_t step = 1024 * 1024;
};

using BodyDone = std::function<void(Result<std::vector<std::uint8_t>>)>;

// Reads `in` to its end with asynchronous reads of at most `limits.step` bytes
// on the thread-default main context, into one buffer that `done` receives.
// The running size is checked after each read: once it passes
// `limits.maxBytes`, the rest is never read and `done` gets the refusal
// requestTooLarge(command, limits.maxBytes) (shell/bridge.h); a failed read
// gets "Command <command> failed: the request could not be read: <reason>".
// `done` is called exactly once, from that main context, and never before this
// function returns. The reader holds its own reference to `in`.
void readRequestBody(GInputStream* in, std::string command, BodyDone done, BodyLimits limits = {});

} // namespace quillora::shell
