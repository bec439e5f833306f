// A window-less host for tests: answers bridge calls read from standard input
// through the same bridge, plugins and command dispatcher as the program, so
// the page's storage code can be tested against real SQLite files quickly.
//
// Protocol: one JSON object per line in each direction.
//   in:  {"id": N, "cmd": "plugin:sql|load", "args": {...}}
//        {"id": N, "cmd": "...", "bytes": "<base64>", "headers": {...}}
//   out: {"id": N, "ok": <json>} | {"id": N, "err": "<text>"}
//        {"id": N, "bytes": "<base64>"} or, with metadata, {"id": N, "bytes": "...", "meta": {...}}
// The caller counts as a page of the application's own origin.
#include "app/commands.h"
#include "app/plugins.h"
#include "shell/bridge.h"
#include "shell/json_text.h"
#include "shell/worker_pool.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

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
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    std::string out = text;
    g_free(text);
    return out;
}

std::vector<std::uint8_t> unbase64(const std::string& text) {
    gsize len = 0;
    guchar* data = g_base64_decode(text.c_str(), &len);
    std::vector<std::uint8_t> out(data, data + len);
    g_free(data);
    return out;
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
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty())
                continue;
            executor.postToMain([&bridge, &executor, &pending, line] {
                auto msg = nlohmann::json::parse(line, nullptr, false);
                if (msg.is_discarded() || !msg.is_object()) {
                    writeLine({{"id", nullptr}, {"err", "harness: malformed request line"}});
                    return;
                }
                nlohmann::json id = msg.value("id", nlohmann::json());
                shell::BridgeRequest req;
                req.origin = std::string(config::kOrigin);
                req.command = msg.value("cmd", "");
                if (msg.contains("bytes")) {
                    req.contentType = "application/octet-stream";
                    req.body = unbase64(msg["bytes"].get<std::string>());
                    const nlohmann::json headers =
                        msg.contains("headers") ? msg["headers"] : nlohmann::json::object();
                    for (const auto& [k, v] : headers.items()) {
                        std::string name = k;
                        for (auto& c : name)
                            c = static_cast<char>(g_ascii_tolower(c));
                        req.headers[name] =
                            v.is_string() ? v.get<std::string>() : shell::dumpJson(v);
                    }
                } else {
                    req.contentType = "application/json";
                    std::string body = shell::dumpJson(msg.value("args", nlohmann::json::object()));
                    req.body.assign(body.begin(), body.end());
                }
                ++pending;
                shell::Responder responder([id, &executor, &pending](shell::Reply reply) {
                    executor.postToMain([id, &pending, reply = std::move(reply)] {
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
                    });
                });
                bridge.dispatch(std::move(req), std::move(responder));
            });
        }
        executor.postToMain([&] { done = true; });
    });
    executor.loop([&] { return done && pending == 0; });
    reader.join();
    bridge.shutdown();
    return 0;
}
