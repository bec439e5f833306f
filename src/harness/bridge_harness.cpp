// A window-less host for tests: answers bridge calls read from standard input
// through the same bridge, plugins and command dispatcher as the program, so
// the page's storage code can be tested against real SQLite files quickly.
//
// Protocol: one JSON object per line in each direction.
//   in:  {"id": N, "cmd": "plugin:sql|load", "args": {...}}
//        {"id": N, "cmd": "...", "bytes": "<base64>", "headers": {...}}
//   out: {"id": N, "ok": <json>} | {"id": N, "err": "<text>"}
//        {"id": N, "bytes": "<base64>"} or, with metadata, {"id": N, "bytes": "...", "meta": {...}}
// The caller counts as a page of the application's own origin. A request whose
// body is larger than the program takes is refused as the window refuses it,
// without the harness ever holding the whole line; headers too (the bridge's
// limits). Lines are parsed on the reader's thread, never the main one, and the
// requests in flight hold at most the program's budget (shell/request_budget.h).
//
// It runs in the desktop's locale, as the program does (GTK sets it there at start), and refuses
// to start when QUILLORA_TEST_LOCALE asks for a locale that is not in effect.
#include "app/commands.h"
#include "app/plugins.h"
#include "quillora/common/glib_handle.h"
#include "shell/bridge.h"
#include "shell/json_text.h"
#include "shell/request_budget.h"
#include "shell/worker_pool.h"

#include "quillora/testing/desktop_locale.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

using namespace quillora;

namespace {

// No window: the dialog commands are refused, and no language is set.
class NoWindow final : public shell::WindowHandle {
public:
    GtkWindow* gtkWindow() const override { return nullptr; }
    void setPageLanguage(const std::string&) const override {}
};

class QueueExecutor final : public shell::Executor {
public:
    void runInBackground(std::function<void()> work) override { m_pool.submit(std::move(work)); }
    void postToMain(std::function<void()> work) override {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(work));
        }
        m_wake.notify_one();
    }
    // Runs main-thread jobs until `finished()` holds and the queue is empty.
    void loop(const std::function<bool()>& finished) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_queue.empty() || finished(); });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            job();
        }
    }
    void wake() { m_wake.notify_all(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    // Last, so that its workers are joined before the queue goes.
    shell::WorkerPool m_pool{4};
};

std::string base64(const std::vector<std::uint8_t>& bytes) {
    const GCharPtr text(g_base64_encode(bytes.data(), bytes.size()));
    return text.get();
}

// Decoded straight into the one buffer that goes on to the bridge.
std::vector<std::uint8_t> unbase64(const std::string& text) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    gint state = 0;
    guint save = 0;
    out.resize(g_base64_decode_step(text.c_str(), text.size(), out.data(), &state, &save));
    return out;
}

// The longest request line read whole: a body of kMaxRequestBytes in base64, with room for the
// id, the command and the headers. A longer line is refused as it arrives; a shorter one whose
// body is still too large is refused by the bridge, which counts the body exactly.
constexpr std::size_t kMaxLineBytes = (kMaxRequestBytes + 2) / 3 * 4 + 1024 * 1024;

// Request lines from a file descriptor, never holding more than `limit` bytes of one.
class LineReader {
public:
    enum class Kind { Line, TooLong, End };
    struct Next {
        Kind kind;
        std::string text; // the line, or the first bytes of a line too long
    };

    LineReader(int fd, std::size_t limit) : m_fd(fd), m_limit(limit) {}

    Next next() {
        if (m_skipping && !skipLine())
            return {Kind::End, {}};
        for (;;) {
            const auto end = m_pending.find('\n', m_scanned);
            if (end != std::string::npos) {
                // The line keeps the buffer; only what follows it is copied.
                std::string line = std::exchange(m_pending, {});
                m_pending = line.substr(end + 1);
                line.resize(end);
                m_scanned = 0;
                return {Kind::Line, std::move(line)};
            }
            m_scanned = m_pending.size();
            if (m_pending.size() > m_limit) {
                // Answered at once; the rest of the line is read past, not kept.
                std::string head = m_pending.substr(0, 4096);
                m_pending.clear();
                m_scanned = 0;
                m_skipping = true;
                return {Kind::TooLong, std::move(head)};
            }
            if (!fill()) {
                if (m_pending.empty())
                    return {Kind::End, {}};
                return {Kind::Line, std::exchange(m_pending, {})};
            }
        }
    }

private:
    // Appends what the descriptor gives next; false at its end.
    bool fill() {
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_pending.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    // Drops input up to and including the next line end; false when the input ends first.
    bool skipLine() {
        for (;;) {
            const auto end = m_pending.find('\n');
            if (end != std::string::npos) {
                m_pending.erase(0, end + 1);
                m_skipping = false;
                return true;
            }
            m_pending.clear();
            if (!fill())
                return false;
        }
    }

    int m_fd;
    std::size_t m_limit;
    std::string m_pending;
    std::size_t m_scanned = 0; // bytes of m_pending known to hold no line end
    bool m_skipping = false;
};

// The "id" and "cmd" of a request from the first bytes of its line (the page's host writes them
// first), so that a line too long to read still gets its answer.
std::pair<nlohmann::json, std::string> idAndCommand(const std::string& head) {
    nlohmann::json id;
    std::string command;
    std::string key;
    nlohmann::json::parser_callback_t seen = [&](int depth, nlohmann::json::parse_event_t event,
                                                 nlohmann::json& value) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key)
            key = value.get<std::string>();
        else if (depth == 1 && event == nlohmann::json::parse_event_t::value && key == "id")
            id = value;
        else if (depth == 1 && event == nlohmann::json::parse_event_t::value && key == "cmd" &&
                 value.is_string())
            command = value.get<std::string>();
        return true;
    };
    // The head is cut short, so the parse fails where it ends, after the fields it holds.
    [[maybe_unused]] const nlohmann::json partial =
        nlohmann::json::parse(head, seen, /*allow_exceptions=*/false);
    return {std::move(id), std::move(command)};
}

std::mutex g_outMutex;

void writeText(const std::string& line) {
    std::lock_guard lock(g_outMutex);
    std::cout << line << "\n" << std::flush;
}

void writeLine(const nlohmann::json& j) {
    writeText(shell::dumpJson(j));
}

} // namespace

int main() {
    if (const std::string problem = testing::adoptDesktopLocale(); !problem.empty()) {
        std::cerr << "quillora_bridge_harness: " << problem << "\n";
        return 2;
    }
    config::Context context = config::build_context();
    // Declared before the bridge, which calls it.
    app::HostCommands host;
    shell::Bridge bridge(std::string(config::kOrigin), context.grantedCommands);
    app::registerPlugins([&](std::unique_ptr<shell::Plugin> p) { bridge.addPlugin(std::move(p)); },
                         std::make_shared<NoWindow>());
    bridge.setCommandHandler(
        [&host](shell::Invocation& inv) { return host.dispatch_command(inv); });
    // Declared after the bridge: its workers finish before the plugins go.
    QueueExecutor executor;
    bridge.setExecutor(&executor);
    for (auto& p : bridge.plugins())
        p->initialise(context);

    // The loop ends once input is over and every call has been answered.
    bool done = false;
    int pending = 0;
    // Requests in flight hold the program's budget between them, a line's length each: the
    // reader waits for a line's share before it goes on, so that lines sent faster than they
    // are answered never pile up in memory.
    shell::RequestBudget budget;
    std::thread reader([&] {
        LineReader input(STDIN_FILENO, kMaxLineBytes);
        for (LineReader::Next next = input.next(); next.kind != LineReader::Kind::End;
             next = input.next()) {
            if (next.kind == LineReader::Kind::TooLong) {
                executor.postToMain([head = std::move(next.text)] {
                    auto [id, command] = idAndCommand(head);
                    writeLine({{"id", id}, {"err", shell::requestTooLarge(command)}});
                });
                continue;
            }
            if (next.text.empty())
                continue;
            std::promise<shell::RequestBudget::Share> granted;
            auto share = granted.get_future();
            budget.take(next.text.size(), [&granted](shell::RequestBudget::Share s) {
                granted.set_value(std::move(s));
            });
            auto held = std::make_shared<shell::RequestBudget::Share>(share.get());
            // Parsed here, off the main thread, as the program parses a long body on a worker.
            auto msg = nlohmann::json::parse(next.text, nullptr, false);
            std::string().swap(next.text);
            if (msg.is_discarded() || !msg.is_object()) {
                executor.postToMain([] {
                    writeLine({{"id", nullptr}, {"err", "harness: malformed request line"}});
                });
                continue;
            }
            nlohmann::json id = msg.value("id", nlohmann::json());
            auto req = std::make_shared<shell::BridgeRequest>();
            req->origin = std::string(config::kOrigin);
            req->command = msg.value("cmd", "");
            if (msg.contains("bytes")) {
                req->contentType = "application/octet-stream";
                req->body = unbase64(msg["bytes"].get_ref<const std::string&>());
                msg.erase("bytes");
                const nlohmann::json headers =
                    msg.contains("headers") ? msg["headers"] : nlohmann::json::object();
                for (const auto& [k, v] : headers.items()) {
                    std::string name = k;
                    for (auto& c : name)
                        c = static_cast<char>(g_ascii_tolower(c));
                    req->headers[name] = v.is_string() ? v.get<std::string>() : shell::dumpJson(v);
                }
            } else {
                req->contentType = "application/json";
                std::string body = shell::dumpJson(msg.value("args", nlohmann::json::object()));
                req->body.assign(body.begin(), body.end());
            }
            executor.postToMain([&bridge, &executor, &pending, id, req, held] {
                ++pending;
                shell::Responder responder([id, &executor, &pending, held](shell::Reply reply) {
                    executor.postToMain([id, &pending, held, reply = std::move(reply)] {
                        --pending;
                        switch (reply.kind) {
                        case shell::Reply::Kind::Json:
                            // Spliced in as sent: re-parsing would sort object keys.
                            writeText("{\"id\":" + shell::dumpJson(id) + ",\"ok\":" + reply.text +
                                      "}");
                            break;
                        case shell::Reply::Kind::Bytes: {
                            nlohmann::json out = {{"id", id}, {"bytes", base64(reply.bytes)}};
                            if (!reply.text.empty())
                                out["meta"] = nlohmann::json::parse(reply.text);
                            writeLine(out);
                            break;
                        }
                        case shell::Reply::Kind::Error:
                            writeLine({{"id", id}, {"err", reply.text}});
                            break;
                        }
                        held->reset();
                    });
                });
                bridge.dispatch(std::move(*req), std::move(responder));
            });
        }
        executor.postToMain([&] { done = true; });
    });
    executor.loop([&] { return done && pending == 0; });
    reader.join();
    bridge.shutdown();
    return 0;
}
