// The reading of a page's request body: under any limit and in steps of any size, a body that
// fits arrives whole and unchanged, and a larger one is refused with at most one byte past the
// limit ever read.
//
// Input: the first byte is the limit (0 to 255 bytes), the second the step (1 to 256 bytes);
// the rest is the body.
#include "shell/request_body.h"
#include "shell/bridge.h"

#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace quillora;

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "request_body: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const shell::BodyLimits limits{data[0], std::size_t{data[1]} + 1};
    const std::uint8_t* body = data + 2;
    const std::size_t bodySize = size - 2;

    GInputStream* in =
        g_memory_input_stream_new_from_data(body, static_cast<gssize>(bodySize), nullptr);
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::optional<Result<std::vector<std::uint8_t>>> got;
    shell::readRequestBody(
        in, "plugin:fs|write_file",
        [&](Result<std::vector<std::uint8_t>> r) { got = std::move(r); }, limits);
    if (got)
        fail("answered before the main loop ran");
    while (!got)
        g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    const goffset read = g_seekable_tell(G_SEEKABLE(in));
    g_object_unref(in);
    if (static_cast<std::size_t>(read) > limits.maxBytes + 1)
        fail("read past the limit");
    if (bodySize <= limits.maxBytes) {
        if (!*got)
            fail("a body within the limit was refused");
        const std::vector<std::uint8_t>& whole = got->value();
        if (whole.size() != bodySize ||
            (bodySize > 0 && std::memcmp(whole.data(), body, bodySize) != 0))
            fail("the body changed on the way");
    } else if (*got || got->error().message !=
                           shell::requestTooLarge("plugin:fs|write_file", limits.maxBytes)) {
        fail("a body over the limit was not refused");
    }
    return 0;
}
