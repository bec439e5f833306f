/*
 * Reads a request body as a chain of asynchronous reads. readRequestBody puts all its state in one
 * heap BodyRead and calls readNext, which grows the buffer when it is full and starts a read.
 * onRead then takes the state back and either ends the chain through done or calls readNext again.
 * Ownership of the BodyRead passes through the GIO user-data pointer, so only one step owns it at
 * a time, and it is freed when the chain ends.
 */
#include "shell/request_body.h"

#include "quillora/common/glib_handle.h"
#include "shell/bridge.h"
#include "shell/callback_guard.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace quillora::shell {

namespace {

// The first buffer: most calls are a few hundred bytes of JSON.
constexpr std::size_t kFirstBuffer = 64 * 1024;

struct BodyRead {
    GPtr<GInputStream> in;
    std::string command;
    BodyDone done;
    BodyLimits limits;
    std::vector<std::uint8_t> body;
    std::size_t filled = 0;
};

void readNext(std::unique_ptr<BodyRead> read);

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back what readNext released; unless readNext is called again, the state and its stream
    // reference go when this callback returns.
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    guardCallback("reading a request of the page", [&] {
        GError* error = nullptr;
        const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        if (n < 0) {
            const std::string reason = error ? error->message : "no reason given";
            g_clear_error(&error);
            read->done(Error{"Command " + read->command +
                             " failed: the request could not be read: " + reason});
            return;
        }
        if (n == 0) {
            // The buffer may be larger than what arrived, so it is cut to the filled bytes before
            // done receives it.
            read->body.resize(read->filled);
            read->done(std::move(read->body));
            return;
        }
        read->filled += static_cast<std::size_t>(n);
        if (read->filled > read->limits.maxBytes) {
            read->done(Error{requestTooLarge(read->command, read->limits.maxBytes)});
            return;
        }
        readNext(std::move(read));
    });
}

void readNext(std::unique_ptr<BodyRead> read) {
    BodyRead& r = *read;
    if (r.filled == r.body.size()) {
        // One byte past the limit is enough to refuse, so the buffer grows to that
        // at most, and straight to it once it would come near.
        const std::size_t ceiling = r.limits.maxBytes + 1;
        // With maxBytes of 1 MiB and the default step, the sizes go 64 KiB, 128 KiB, 256 KiB, 512
        // KiB; the next doubling, 1 MiB, reaches the limit and becomes 1 MiB + 1 instead.
        std::size_t size =
            r.body.empty() ? std::min(r.limits.step, kFirstBuffer) : r.body.size() * 2;
        if (size >= r.limits.maxBytes)
            size = ceiling;
        r.body.resize(size);
    }
    // The step caps each read so that the main loop runs between reads; count is never zero,
    // because the buffer only grows when it is full.
    const std::size_t count = std::min(r.limits.step, r.body.size() - r.filled);
    GInputStream* in = r.in.get();
    g_input_stream_read_async(in, r.body.data() + r.filled, count, G_PRIORITY_DEFAULT, nullptr,
                              &onRead, read.release());
}

} // namespace

void readRequestBody(GInputStream* in, std::string command, BodyDone done, BodyLimits limits) {
    auto read = std::make_unique<BodyRead>();
    read->in.reset(G_INPUT_STREAM(g_object_ref(in)));
    read->command = std::move(command);
    read->done = std::move(done);
    read->limits = limits;
    readNext(std::move(read));
}

} // namespace quillora::shell
