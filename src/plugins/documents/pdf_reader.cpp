#include "plugins/documents/pdf_reader.h"

#include "pdf_reader/protocol.h"
#include "quillora/common/glib_handle.h"
#include "quillora/common/handle.h"
#include "quillora/isdoc/isdoc.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace quillora::plugins {

namespace {

namespace fs = std::filesystem;

// A main context of the calling thread's own for the wait, so that the reader's pipes and timer
// are served here and by nothing else, whichever thread calls.
class OwnContext {
public:
    OwnContext() : m_context(g_main_context_new()) {
        g_main_context_push_thread_default(m_context);
    }
    ~OwnContext() {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;
    GMainContext* get() const { return m_context; }

private:
    GMainContext* m_context;
};

struct ChildLimits {
    pid_t parent;
    rlim_t addressSpace;
    rlim_t cpuSeconds;
};

// Lowers the soft and hard limit to `soft` and `hard`, never raising one the host already runs
// under.
bool lower(int resource, rlim_t soft, rlim_t hard) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
        return false;
    limit.rlim_max = std::min(limit.rlim_max, hard);
    limit.rlim_cur = std::min(limit.rlim_max, soft);
    return setrlimit(resource, &limit) == 0;
}

// Runs in the child between fork and exec, so it makes async-signal-safe calls only.
void limitChild(gpointer data) {
    const auto* limits = static_cast<const ChildLimits*>(data);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != limits->parent)
        _exit(127); // the host ended before the line above could tie the child to it
    // The soft CPU limit sends SIGXCPU, the hard one a second later SIGKILL; no core file for
    // either.
    if (!lower(RLIMIT_AS, limits->addressSpace, limits->addressSpace) ||
        !lower(RLIMIT_CPU, limits->cpuSeconds, limits->cpuSeconds + 1) || !lower(RLIMIT_CORE, 0, 0))
        _exit(126);
}

struct Exchange {
    GSubprocess* child = nullptr;
    GSocket* input = nullptr;
    bool written = false;
    bool done = false;
    bool timedOut = false;
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    GError* error = nullptr;
};

void communicated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &exchange->out, &exchange->err,
                                    &exchange->error);
    exchange->done = true;
}

// Whether all of the PDF went or the reader stopped taking it, the reader now sees its end.
void written(GObject* source, GAsyncResult* result, gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    g_socket_shutdown(exchange->input, FALSE, TRUE, nullptr);
    exchange->written = true;
}

gboolean wallClockRanOut(gpointer data) {
    auto* exchange = static_cast<Exchange*>(data);
    exchange->timedOut = true;
    g_subprocess_force_exit(exchange->child);
    return G_SOURCE_REMOVE;
}

std::string text(GBytes* bytes) {
    if (bytes == nullptr)
        return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data == nullptr ? "" : data, size);
}

Error refusal(std::string cause) {
    return Error{std::string(isdoc::kNoEmbeddedIsdoc), std::move(cause)};
}

} // namespace

fs::path findPdfReader() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = error ? fs::path() : self.parent_path();
    const fs::path beside = folder / pdf_reader::kProgramName;
    const fs::path installed = folder / ".." / "libexec" / "quillora" / pdf_reader::kProgramName;
    for (const auto& candidate : {beside, installed}) {
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.lexically_normal();
    }
    return beside;
}

Result<std::string> readIsdocFromPdf(const PdfReader& reader, std::span<const std::uint8_t> pdf) {
    const auto unavailable = [](std::string_view reason) {
        return Error{std::string(kReaderUnavailable) + ": " + std::string(reason)};
    };
    const OwnContext context;
    // The PDF goes through a socket rather than a pipe: a reader that ends before it took all of
    // it then gives the host a write error, where a pipe would give it SIGPIPE and end it.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return unavailable(std::strerror(errno));
    GError* rawError = nullptr;
    const GPtr<GSocket> socket(g_socket_new_from_fd(ends[0], &rawError));
    if (!socket) {
        const GErrorPtr error(rawError);
        close(ends[0]);
        close(ends[1]);
        return unavailable(error->message);
    }
    GPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    g_subprocess_launcher_take_stdin_fd(launcher.get(), ends[1]);
    ChildLimits limits{getpid(), static_cast<rlim_t>(reader.addressSpaceBytes),
                       static_cast<rlim_t>(reader.cpuSeconds)};
    g_subprocess_launcher_set_child_setup(launcher.get(), limitChild, &limits, nullptr);
    const std::string program = reader.program.string();
    const gchar* argv[] = {program.c_str(), nullptr};
    const GPtr<GSubprocess> child(g_subprocess_launcher_spawnv(launcher.get(), argv, &rawError));
    // The launcher holds the reader's end of the socket open until it goes; only the reader may.
    launcher.reset();
    if (!child) {
        const GErrorPtr error(rawError);
        return unavailable(error->message);
    }

    Exchange exchange;
    exchange.child = child.get();
    exchange.input = socket.get();
    const GPtr<GSocketConnection> connection(
        g_socket_connection_factory_create_connection(socket.get()));
    g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(connection.get())),
                                    pdf.data(), pdf.size(), G_PRIORITY_DEFAULT, nullptr, written,
                                    &exchange);
    g_subprocess_communicate_async(child.get(), nullptr, nullptr, communicated, &exchange);
    GSource* timer = g_timeout_source_new(static_cast<guint>(reader.wallClock.count()));
    g_source_set_callback(timer, wallClockRanOut, &exchange, nullptr);
    g_source_attach(timer, context.get());
    while (!exchange.done || !exchange.written)
        g_main_context_iteration(context.get(), TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    const GBytesPtr out(exchange.out);
    const GBytesPtr err(exchange.err);
    const GErrorPtr failure(exchange.error);
    if (failure) {
        // The pipes failed; the reader's answer, if any, is lost with them.
        g_subprocess_force_exit(child.get());
        g_subprocess_wait(child.get(), nullptr, nullptr);
    }

    const auto seconds = [](auto count) { return std::to_string(count) + " s"; };
    if (g_subprocess_get_if_signaled(child.get())) {
        const int signal = g_subprocess_get_term_sig(child.get());
        // The timer may fire after the reader ended on its own; then its own end counts.
        if (exchange.timedOut && signal == SIGKILL) {
            return refusal(
                "the file needs more time than an invoice may (no answer within " +
                seconds(
                    std::chrono::duration_cast<std::chrono::seconds>(reader.wallClock).count()) +
                ")");
        }
        if (signal == SIGXCPU || signal == SIGKILL) {
            return refusal("the file needs more time than an invoice may (over " +
                           seconds(reader.cpuSeconds) + " of processor time)");
        }
        return refusal("the PDF reader stopped on signal " + std::to_string(signal) + " (" +
                       g_strsignal(signal) + ")");
    }
    const int status = g_subprocess_get_exit_status(child.get());
    if (status == pdf_reader::kFound && !failure)
        return text(out.get());
    if (status == pdf_reader::kNotFound)
        return refusal(text(err.get()));
    if (status == pdf_reader::kOutOfMemory) {
        return refusal("the file needs more memory than an invoice may (over " +
                       std::to_string(reader.addressSpaceBytes >> 20) + " MiB)");
    }
    std::string cause = "the PDF reader failed with status " + std::to_string(status);
    if (failure)
        cause += ": " + std::string(failure->message);
    else if (const std::string said = text(err.get()); !said.empty())
        cause += ": " + said;
    return refusal(std::move(cause));
}

} // namespace quillora::plugins
