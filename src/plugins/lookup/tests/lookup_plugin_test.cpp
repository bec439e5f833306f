/*
 * Tests the lookup plugin's fetch command from end to end against a throwaway HTTP server on the
 * loopback address. StubServer runs its own thread, records each request head and answers by its
 * mode. Inbox gathers replies by name from whatever thread sends them. call() sends one fetch
 * through a fresh BridgeDriver and waits for it. The tests check how the address is built and
 * encoded, which arguments are refused before any connection, how failures and the whole-request
 * time limit read, that lookups never hold up another background command, and how the configured
 * addresses are overridden.
 */
#include "plugins/lookup/lookup.h"
#include "quillora/config.h"
#include "quillora/testing/bridge_driver.h"
#include "quillora/testing/support.h"
#include "shell/worker_pool.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace quillora;
using nlohmann::json;

namespace {

// An HTTP server on 127.0.0.1 for one test: it records each request's head and
// answers every request with the same status and body, or never answers
// (Silent), or sends the answer one byte every quarter second (Trickle: some
// 30 seconds for the head alone). It serves one connection at a time; the others
// wait unanswered. It stops when destroyed.
class StubServer {
public:
    enum class Mode { Answer, Silent, Trickle };

    explicit StubServer(int status = 200, std::string body = "{}", Mode mode = Mode::Answer)
        : m_status(status), m_body(std::move(body)), m_mode(mode) {
        // The listener and port are set before the thread starts, so origin() is usable as soon as
        // the constructor returns.
        const auto listener = quillora::testing::listenOnLoopback(8);
        m_listener = listener.fd;
        m_port = listener.port;
        m_thread = std::thread([this] { serve(); });
    }
    // Setting m_stop first lets every poll loop in serve() notice within one poll slice (50 ms, or
    // 250 ms while trickling), so join() returns promptly. The listener is closed only after the
    // join, so serve() never polls a closed descriptor.
    ~StubServer() {
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Returns a copy taken under the lock, because serve() appends from its own thread.
    std::vector<std::string> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Waits for `fd` to be readable, giving up when the server stops.
    bool readable(int fd) const {
        // Polls in 50 ms slices so a stop is seen quickly. A hangup or error also counts as
        // readable, so a client that left ends the wait, and the following read returns 0.
        pollfd p{fd, POLLIN, 0};
        while (!m_stop) {
            if (poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }

    void serve() {
        // Accepts one connection at a time. A failed accept just goes back to waiting.
        while (readable(m_listener)) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string head;
            char buffer[4096];
            // Reads until the blank line that ends the head. A request body is never read, and a
            // client that leaves early stops the loop.
            while (head.find("\r\n\r\n") == std::string::npos && readable(client)) {
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(m_mutex);
                // The head is recorded even when it is empty or cut short, so requests().size()
                // counts connections, not only complete requests.
                m_requests.push_back(head);
            }
            // Every mode builds the same answer. The Location header makes a 3xx status a real
            // redirect that a client could follow, which NoOtherAddressCanBeFetched relies on.
            const std::string answer =
                "HTTP/1.1 " + std::to_string(m_status) + " Stub\r\nContent-Type: " +
                "application/json\r\nLocation: /elsewhere\r\nContent-Length: " +
                std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
            if (m_mode == Mode::Silent) {
                // Returns when the client sends more, closes, or the server stops. It never writes
                // anything.
                readable(client); // holds the connection open until the client leaves
            } else if (m_mode == Mode::Trickle) {
                // The 250 ms poll is both the pacing delay and the check on the client: 0 means
                // the time ran out, so one byte goes out. Any other result, including -1, ends the
                // answer. MSG_NOSIGNAL keeps a client that left from raising SIGPIPE in the test
                // process.
                pollfd p{client, POLLIN, 0};
                for (std::size_t sent = 0; sent < answer.size() && !m_stop; ++sent) {
                    // A readable client has sent more than its request, or left.
                    if (poll(&p, 1, 250) != 0 ||
                        send(client, answer.data() + sent, 1, MSG_NOSIGNAL) != 1)
                        break;
                }
            } else {
                // Loops over partial writes until the whole answer is out, or stops at the first
                // error.
                for (std::size_t sent = 0; sent < answer.size();) {
                    const ssize_t n = write(client, answer.data() + sent, answer.size() - sent);
                    if (n <= 0)
                        break;
                    sent += static_cast<std::size_t>(n);
                }
            }
            close(client);
        }
    }

    int m_status;
    std::string m_body;
    Mode m_mode;
    int m_listener = -1;
    int m_port = 0;
    // Atomic because the destructor writes it while serve() reads it on the other thread.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// Both paths sit under the stub's origin, so the recorded request line shows whether the register
// or the VAT address was chosen.
plugins::LookupAddresses addressesAt(const std::string& origin) {
    return {origin + "/quillora/ares.php", origin + "/quillora/vies.php"};
}

// Replies by the name of their call, from whichever thread answers.
class Inbox {
public:
    // Captures this, so the Inbox must outlive every responder it hands out. A second reply under
    // the same name replaces the first, so waitFor counts distinct names.
    shell::Responder to(std::string name) {
        return shell::Responder([this, name](shell::Reply reply) {
            {
                std::lock_guard lock(m_mutex);
                m_replies[name] = std::move(reply);
            }
            m_arrived.notify_all();
        });
    }
    // Whether `count` replies are in within `limit`.
    bool waitFor(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wake-ups. It returns false only when the limit
        // passes with fewer than count replies.
        return m_arrived.wait_for(lock, limit, [&] { return m_replies.size() >= count; });
    }
    std::map<std::string, shell::Reply> replies() {
        std::lock_guard lock(m_mutex);
        return m_replies;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<std::string, shell::Reply> m_replies;
};

using quillora::testing::BridgeDriver;

void dispatch(BridgeDriver& bridge, const std::string& command, const json& args,
              shell::Responder responder) {
    bridge.dispatch(quillora::testing::jsonRequest(command, args), std::move(responder));
}

// inbox is declared before bridge, so the bridge is destroyed first and no late reply reaches a
// destroyed Inbox. On timeout a synthetic Error reply is returned, so the test fails with a
// message instead of at() throwing.
shell::Reply call(plugins::LookupPlugin::Options options, const json& args) {
    Inbox inbox;
    BridgeDriver bridge({"plugin:lookup|fetch"});
    bridge.add(std::make_unique<plugins::LookupPlugin>(std::move(options)));
    dispatch(bridge, "plugin:lookup|fetch", args, inbox.to("fetch"));
    if (!inbox.waitFor(1, std::chrono::seconds(60)))
        return {shell::Reply::Kind::Error, "test: no answer within 60 s", {}};
    return inbox.replies().at("fetch");
}

// Stands for any other background command (a save, an export): answers at once.
class ProbePlugin final : public shell::Plugin {
public:
    std::string name() const override { return "probe"; }
    shell::CommandTable commands() override {
        // RunsOn::Worker puts ping on the same background pool as the lookups, which is what
        // LookupsHoldUpNoOtherCommand checks.
        return {{"ping", [](shell::Invocation&) { return shell::Answer::json("pong"); },
                 shell::RunsOn::Worker}};
    }
};

// The bridge's shared pool as the program and the harness set it up: four threads.
class SharedPool final : public shell::Executor {
public:
    void runInBackground(std::function<void()> work) override { m_pool.submit(std::move(work)); }
    // Runs the work at once on the calling thread; these tests have no separate main loop.
    void postToMain(std::function<void()> work) override { work(); }

private:
    shell::WorkerPool m_pool{4};
};

// The request line of a recorded request head.
std::string requestLine(const std::string& head) {
    // With no CRLF, find gives npos and the whole head is returned.
    return head.substr(0, head.find("\r\n"));
}

// Header names of a request head, in lower case.
std::vector<std::string> headerNames(const std::string& head) {
    std::vector<std::string> names;
    // Starts at the end of the request line and takes each line between CRLFs, stopping at the
    // empty line that ends the head. For "GET / HTTP/1.1\r\nAccept: x\r\n\r\n": at=14, the line
    // "Accept: x" ends at 25, the next line is empty, and the result is {"accept"}. A last line
    // with no CRLF is taken to the end of the string, and at becomes npos.
    for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
        const std::size_t end = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, end - at - 2);
        if (line.empty())
            break;
        std::string name = line.substr(0, line.find(':'));
        for (auto& c : name)
            c = static_cast<char>(g_ascii_tolower(c));
        names.push_back(name);
        at = end;
    }
    return names;
}

} // namespace

// Each case gets a fresh server. A 404 or 503 still gives a Json reply: the status is passed on as
// data, not turned into a failure.
TEST(LookupFetch, BuildsTheAddressAndAnswersStatusAndBody) {
    struct Case {
        std::string name;
        json args;
        int status;
        std::string wantLine;
    };
    // The cases trace the encoding: in "SK 12/ä&x=1#?+%" the blanks become "+", "/" becomes %2F,
    // the two UTF-8 bytes of ä become %C3%A4, and & = # ? + % become %26 %3D %23 %3F %2B %25. A
    // no-break space is percent-encoded rather than turned into "+".
    const std::vector<Case> cases = {
        {"register",
         {{"kind", "register"}, {"query", "27074358"}},
         200,
         "GET /quillora/ares.php?ico=27074358 HTTP/1.1"},
        {"register not known",
         {{"kind", "register"}, {"query", "00000001"}},
         404,
         "GET /quillora/ares.php?ico=00000001 HTTP/1.1"},
        {"vat",
         {{"kind", "vat"}, {"query", "SK1234567890"}},
         200,
         "GET /quillora/vies.php?vat=SK1234567890 HTTP/1.1"},
        // The longest VAT numbers, with the blanks a user may type between their groups.
        {"vat of 14 characters",
         {{"kind", "vat"}, {"query", "NL123456789B01"}},
         200,
         "GET /quillora/vies.php?vat=NL123456789B01 HTTP/1.1"},
        {"vat of 14 characters and blanks",
         {{"kind", "vat"}, {"query", "FR 12 345 678 901 \u00A0"}},
         200,
         "GET /quillora/vies.php?vat=FR+12+345+678+901+%C2%A0 HTTP/1.1"},
        // Blanks become "+", everything that could end the query or leave the path is escaped.
        {"vat form-encoded",
         {{"kind", "vat"}, {"query", "SK 12/ä&x=1#?+%"}},
         200,
         "GET /quillora/vies.php?vat=SK+12%2F%C3%A4%26x%3D1%23%3F%2B%25 HTTP/1.1"},
        {"service error",
         {{"kind", "vat"}, {"query", "CZ123"}},
         503,
         "GET /quillora/vies.php?vat=CZ123 HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body holds non-ASCII UTF-8, so the check also covers it being passed through byte
        // for byte as a string, not parsed.
        const std::string body = R"({"ico":"27074358","name":"Příklad s.r.o."})";
        StubServer server(c.status, body);
        const auto reply = call({.addresses = addressesAt(server.origin())}, c.args);
        ASSERT_EQ(reply.kind, shell::Reply::Kind::Json) << reply.text;
        EXPECT_EQ(json::parse(reply.text), (json{{"status", c.status}, {"body", body}}));

        const auto requests = server.requests();
        // Exactly one request per call: the plugin makes no retry.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requestLine(requests[0]), c.wantLine);
        // Matched with its surrounding CRLFs, so the header must appear with exactly this name and
        // value.
        EXPECT_NE(requests[0].find("\r\nAccept: application/json\r\n"), std::string::npos);
        for (const auto& name : headerNames(requests[0])) {
            EXPECT_NE(name, "cookie");
            EXPECT_NE(name, "authorization");
        }
    }
}

// The page chooses the kind and the query, never the address: another kind, a
// register query that is not plain digits, or a redirect reaches no other place.
TEST(LookupFetch, NoOtherAddressCanBeFetched) {
    const std::string prefix = "invalid args `";
    struct Case {
        std::string name;
        json args;
        std::string want;
    };
    // Order of checks, seen in the messages: the digit rule comes before the length rule for
    // register queries, so "123456789" (9 digits) fails only on length. For VAT queries,
    // "SK2020123456789" has 15 non-blank characters (limit 14), while "SK" plus 63 blanks plus "1"
    // has only 3 non-blank but 66 in all (limit 64). The twenty-million-character queries check
    // that the length message is what comes back.
    const std::vector<Case> cases = {
        {"other kind",
         {{"kind", "url"}, {"query", "http://example.org/"}},
         "invalid args `kind` for command `fetch`: unknown lookup \"url\", expected \"register\" "
         "or \"vat\""},
        {"kind in capitals",
         {{"kind", "VAT"}, {"query", "SK1234567890"}},
         "invalid args `kind` for command `fetch`: unknown lookup \"VAT\", expected "
         "\"register\" or \"vat\""},
        {"missing kind",
         {{"query", "1"}},
         "invalid args `kind` for command `fetch`: command fetch missing required key kind"},
        {"register path",
         {{"kind", "register"}, {"query", "1/../../x"}},
         "invalid args `query` for command `fetch`: a register query is one or more digits 0-9"},
        {"register extra key",
         {{"kind", "register"}, {"query", "1&vat=2"}},
         "invalid args `query` for command `fetch`: a register query is one or more digits 0-9"},
        {"register empty",
         {{"kind", "register"}, {"query", ""}},
         "invalid args `query` for command `fetch`: a register query is one or more digits 0-9"},
        {"register longer than an IČO",
         {{"kind", "register"}, {"query", "123456789"}},
         "invalid args `query` for command `fetch`: a register query is at most 8 digits"},
        {"register of twenty million digits",
         {{"kind", "register"}, {"query", std::string(20'000'000, '7')}},
         "invalid args `query` for command `fetch`: a register query is at most 8 digits"},
        {"vat with NUL",
         {{"kind", "vat"}, {"query", std::string("SK1\0/x", 6)}},
         "invalid args `query` for command `fetch`: a query holds no NUL character"},
        {"vat longer than a VAT number",
         {{"kind", "vat"}, {"query", "SK2020123456789"}},
         "invalid args `query` for command `fetch`: a VAT query is at most 14 characters "
         "besides blanks"},
        {"vat with more blanks than a user types",
         {{"kind", "vat"}, {"query", "SK" + std::string(63, ' ') + "1"}},
         "invalid args `query` for command `fetch`: a VAT query is at most 64 characters"},
        {"vat of twenty million characters",
         {{"kind", "vat"}, {"query", std::string(20'000'000, '7')}},
         "invalid args `query` for command `fetch`: a VAT query is at most 64 characters"},
        {"query a number",
         {{"kind", "register"}, {"query", 27074358}},
         "invalid args `query` for command `fetch`: invalid type: integer `27074358`, expected "
         "a string"},
    };
    // One server serves every refused case. The empty record checked after the loop shows that
    // validation fails before any connection is made.
    StubServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = call({.addresses = addressesAt(server.origin())}, c.args);
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(reply.text, c.want);
    }
    EXPECT_TRUE(server.requests().empty());

    // A redirect is an answer like any other status; its target is not fetched.
    StubServer redirecting(302, "");
    // The stub answers 302 with Location: /elsewhere. Following it would reach the same stub
    // again, so a single recorded request shows the target was not fetched.
    const auto reply = call({.addresses = addressesAt(redirecting.origin())},
                            {{"kind", "register"}, {"query", "1"}});
    ASSERT_EQ(reply.kind, shell::Reply::Kind::Json) << reply.text;
    EXPECT_EQ(json::parse(reply.text)["status"], 302);
    EXPECT_EQ(redirecting.requests().size(), 1u);
}

TEST(LookupFetch, FailuresRejectTheCall) {
    const json args = {{"kind", "register"}, {"query", "27074358"}};
    {
        SCOPED_TRACE("body at the limit, and one byte over it");
        // A body of exactly kBodyLimit bytes is accepted whole, and one byte more turns the reply
        // into an Error whose text states the limit as 1048576 bytes.
        StubServer atLimit(200, std::string(plugins::LookupPlugin::kBodyLimit, 'x'));
        auto reply = call({.addresses = addressesAt(atLimit.origin())}, args);
        ASSERT_EQ(reply.kind, shell::Reply::Kind::Json);
        EXPECT_EQ(json::parse(reply.text)["body"].get<std::string>().size(),
                  plugins::LookupPlugin::kBodyLimit);

        StubServer over(200, std::string(plugins::LookupPlugin::kBodyLimit + 1, 'x'));
        reply = call({.addresses = addressesAt(over.origin())}, args);
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(reply.text, "the lookup request to " + over.origin() +
                                  "/quillora/ares.php?ico=27074358 failed: the answer is "
                                  "larger than 1048576 bytes");
    }
    {
        SCOPED_TRACE("body not UTF-8");
        // The body carries bytes that do not form valid UTF-8, and the reply is an Error rather
        // than passing them on.
        StubServer latin2(200, "{\"name\":\"P\xf8\xedklad\"}");
        const auto reply = call({.addresses = addressesAt(latin2.origin())}, args);
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_TRUE(reply.text.ends_with("failed: the answer is not UTF-8 text")) << reply.text;
    }
    {
        SCOPED_TRACE("no answer in time");
        StubServer silent(200, "{}", StubServer::Mode::Silent);
        // A 1 s limit with a 5 s bound leaves room for scheduling delays while still catching a
        // wait that never ends.
        const auto started = std::chrono::steady_clock::now();
        const auto reply =
            call({.addresses = addressesAt(silent.origin()), .timeoutSeconds = 1}, args);
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(reply.text, "the lookup request to " + silent.origin() +
                                  "/quillora/ares.php?ico=27074358 failed: no whole answer "
                                  "within 1 second");
    }
    {
        SCOPED_TRACE("nobody listening");
        std::string origin;
        {
            // Destroying the server closes its listener, so the origin it had points at nothing
            // that answers.
            StubServer gone;
            origin = gone.origin();
        }
        const auto reply = call({.addresses = addressesAt(origin)}, args);
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        // The connection's own failure, in GLib's words, and not the clock's.
        const std::string failed =
            "the lookup request to " + origin + "/quillora/ares.php?ico=27074358 failed: ";
        EXPECT_TRUE(reply.text.starts_with(failed)) << reply.text;
        // Passes only if the error text is the connection's own and not the time-limit message.
        EXPECT_FALSE(reply.text.starts_with(failed + "no whole answer")) << reply.text;
    }
}

TEST(LookupFetch, TheTimeLimitHoldsForTheWholeRequest) {
    const json args = {{"kind", "register"}, {"query", "27074358"}};
    {
        // libsoup's own timeout counts each read afresh: this once took 80 s at a 15 s limit.
        SCOPED_TRACE("response head sent one byte at a time");
        // At 250 ms per byte the full answer would take far longer than 10 s, so finishing under
        // that bound shows the 1 s limit covers the whole exchange, not each read.
        StubServer trickle(200, "{}", StubServer::Mode::Trickle);
        const auto started = std::chrono::steady_clock::now();
        const auto reply =
            call({.addresses = addressesAt(trickle.origin()), .timeoutSeconds = 1}, args);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(reply.text, "the lookup request to " + trickle.origin() +
                                  "/quillora/ares.php?ico=27074358 failed: no whole answer "
                                  "within 1 second");
    }
    {
        // Only two run at a time; the others' wait for a thread counts against their limit,
        // so all eight end near 2 s, not in turns at 8 s.
        SCOPED_TRACE("lookups waiting their turn");
        StubServer silent(200, "{}", StubServer::Mode::Silent);
        Inbox inbox;
        BridgeDriver bridge({"plugin:lookup|fetch"});
        bridge.add(std::make_unique<plugins::LookupPlugin>(plugins::LookupPlugin::Options{
            .addresses = addressesAt(silent.origin()), .timeoutSeconds = 2}));
        // Eight silent lookups at a 2 s limit: 6 s is the bound that separates ending together
        // from ending in turns.
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < 8; ++i)
            dispatch(bridge, "plugin:lookup|fetch", args, inbox.to("lookup " + std::to_string(i)));
        EXPECT_TRUE(inbox.waitFor(8, std::chrono::seconds(60)));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
        for (const auto& [name, reply] : inbox.replies()) {
            SCOPED_TRACE(name);
            EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
            EXPECT_TRUE(reply.text.ends_with("failed: no whole answer within 2 seconds"))
                << reply.text;
        }
    }
}

// Eight lookups to a service that never answers once held every thread of the
// shared pool, and a save waited 29.5 s behind them.
TEST(LookupFetch, LookupsHoldUpNoOtherCommand) {
    // No timeoutSeconds is given here, so the lookups keep the plugin's default limit.
    StubServer silent(200, "{}", StubServer::Mode::Silent);
    Inbox inbox;
    BridgeDriver bridge({"plugin:lookup|fetch", "plugin:probe|ping"});
    bridge.add(std::make_unique<plugins::LookupPlugin>(
        plugins::LookupPlugin::Options{.addresses = addressesAt(silent.origin())}));
    bridge.add(std::make_unique<ProbePlugin>());
    // Declared after the bridge: its workers finish before the plugins go.
    SharedPool pool;
    // Background commands from the bridge now run on the shared four-thread pool, which both the
    // lookups and ping draw on.
    bridge.runOn(&pool);

    for (int i = 0; i < 8; ++i)
        dispatch(bridge, "plugin:lookup|fetch", {{"kind", "register"}, {"query", "27074358"}},
                 inbox.to("lookup " + std::to_string(i)));
    // ping is dispatched after all eight lookups, so it is answered in time only if the lookups
    // leave a pool thread free.
    dispatch(bridge, "plugin:probe|ping", json::object(), inbox.to("ping"));
    EXPECT_TRUE(inbox.waitFor(1, std::chrono::seconds(10)));
    const auto replies = inbox.replies();
    EXPECT_EQ(replies.size(), 1u)
        << "only the other command is answered while the lookups are in flight";
    if (replies.contains("ping"))
        EXPECT_EQ(replies.at("ping").text, "\"pong\"");
    else
        ADD_FAILURE() << "no answer to the other command while the lookups were in flight";

    // Closing ends them all at once, those waiting for a thread too, long before their 15 s.
    const auto closing = std::chrono::steady_clock::now();
    // The wait below needs all nine replies: eight lookup errors and the earlier ping.
    bridge.bridge().shutdown();
    EXPECT_TRUE(inbox.waitFor(9, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
    for (const auto& [name, reply] : inbox.replies()) {
        if (name == "ping")
            continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_TRUE(reply.text.starts_with("the lookup request to " + silent.origin()))
            << reply.text;
    }
}

TEST(LookupAddresses, SettingsAndTheirOverride) {
    const config::Context context = config::build_context();
    const std::string maker(config::makerWebOrigin());
    EXPECT_TRUE(maker.starts_with("https://"));
    EXPECT_EQ(context.registerLookupUrl, maker + "/quillora/ares.php");
    EXPECT_EQ(context.vatLookupUrl, maker + "/quillora/vies.php");

    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const auto a =
            plugins::lookupAddresses(context.registerLookupUrl, context.vatLookupUrl, unset);
        EXPECT_EQ(a.registerUrl, context.registerLookupUrl);
        EXPECT_EQ(a.vatUrl, context.vatLookupUrl);
    }
    const auto a = plugins::lookupAddresses(context.registerLookupUrl, context.vatLookupUrl,
                                            "http://127.0.0.1:8123/");
    EXPECT_EQ(a.registerUrl, "http://127.0.0.1:8123/quillora/ares.php");
    EXPECT_EQ(a.vatUrl, "http://127.0.0.1:8123/quillora/vies.php");
}
