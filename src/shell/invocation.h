// What a command handler sees: the command, its arguments and a one-shot
// responder; what it gives back: a CommandResult. Handlers answer by returning
// it, or later from any thread through the responder, which hands the answer
// to the main loop. A plugin is a table of its commands; the bridge looks a
// command up and schedules its handler.
#pragma once

#include "quillora/common/result.h"
#include "quillora/config.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::shell {

struct Reply {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Json;
    // JSON text for Json; the message for Error; for Bytes the JSON text of an
    // object that travels with the bytes, or empty for plain bytes.
    std::string text;
    std::vector<std::uint8_t> bytes; // for Bytes
};

// What a command answers the page when it succeeds. JSON is written with
// dumpJson() (shell/json_text.h), so bytes that are not UTF-8 in a string
// never turn an answer into an exception.
class Answer {
public:
    enum class Kind { Json, Bytes, Later };

    static Answer json(const nlohmann::json& value);
    // JSON text serialised by the caller, for answers whose object keys must
    // keep their order (nlohmann::json sorts them). Must be valid JSON.
    static Answer jsonText(std::string text);
    static Answer bytes(std::vector<std::uint8_t> bytes);
    // Bytes together with a small JSON object about them (a file name, warnings).
    static Answer bytes(std::vector<std::uint8_t> bytes, const nlohmann::json& meta);
    // The handler has taken the invocation's responder and answers through it
    // later, from a thread of its own; the runner answers nothing for it.
    static Answer later() { return Answer(Kind::Later, {}, {}); }

    Kind kind() const { return m_kind; }
    // The JSON text for Json; for Bytes the metadata's JSON text, or empty.
    const std::string& text() const { return m_text; }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    Answer(Kind kind, std::string text, std::vector<std::uint8_t> bytes)
        : m_kind(kind), m_text(std::move(text)), m_bytes(std::move(bytes)) {}

    Kind m_kind;
    std::string m_text;
    std::vector<std::uint8_t> m_bytes;
};

// What a command handler gives back: its answer, or the Error that the page
// gets as the rejection (its `message`, exactly) and the log gets described
// (describe(): the message with `where` and `cause`).
using CommandResult = Result<Answer>;

// Exactly one answer reaches the page per call. A responder dropped without an
// answer rejects the call, so a handler bug never leaves a promise pending.
class Responder {
public:
    using Sink = std::function<void(Reply)>;

    Responder() = default;
    explicit Responder(Sink sink);
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    // The command's result, mapped the way the runner maps a handler's: the
    // answer resolves the call; an error rejects it with its message and is
    // written to standard error, described, with the command's name.
    void answer(CommandResult result);
    // Rejects with `message` without logging it: for the bridge's own
    // refusals (origin, grants, unknown commands), which are no command's failure.
    void reject(std::string message);
    bool answered() const { return !m_sink || !*m_sink; }
    // The command named in the log line of a failure; the bridge sets it.
    void setCommand(std::string command) { m_command = std::move(command); }

private:
    void send(Reply reply);
    // Shared so that a copy captured by a lambda can answer; cleared once used.
    std::shared_ptr<Sink> m_sink;
    std::string m_command;
};

class Executor;

struct Invocation {
    std::string fullCommand; // as sent: "plugin:sql|load" or "greet"
    std::string command;     // the plugin's own command name, or the bare name
    nlohmann::json args = nlohmann::json::object();
    bool rawBody = false; // args empty, body holds the bytes
    std::vector<std::uint8_t> body;
    std::map<std::string, std::string> headers; // lower-case names
    Responder responder;
    // Where runCommand() sends background work; set by the bridge.
    Executor* executor = nullptr;
};

// Runs work off the main thread and brings results back to it.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void runInBackground(std::function<void()> work) = 0;
    virtual void postToMain(std::function<void()> work) = 0;
};

// Where a command's handler runs: on the main thread, or on the executor's
// worker threads (for anything slow), which keeps the window painting.
enum class RunsOn { Main, Worker };

// One row of a command table. The handler only does the command's work: it
// reads its arguments with the helpers of shell/args.h (which throw ArgError)
// and returns its result, an argument it refuses by a rule of its own
// included (shell::invalidArg), which runCommand() hands to the responder. A handler
// that answers later (from a pool or a queue of its own) moves the responder
// there, answers it with Responder::answer(), and returns Answer::later(). A
// Worker command's handler runs on the executor's worker threads, so it must
// not touch GTK or unguarded state.
struct Command {
    using Handler = std::function<CommandResult(Invocation&)>;
    std::string name;
    Handler handler;
    RunsOn runsOn = RunsOn::Main;
};
using CommandTable = std::vector<Command>;

// The row named `name`, or null.
const Command* findCommand(const CommandTable& table, std::string_view name);

// Runs the command for the invocation: on the calling thread, or on the
// invocation's executor for a Worker command (on the calling thread when it
// has none), and answers its result through the invocation's responder. This
// is the one filter between a handler and the page: whatever the handler
// throws becomes an Error too (an ArgError's text, an exception's what()).
void runCommand(const Command& command, Invocation& invocation);

class Plugin {
public:
    virtual ~Plugin() = default;
    // The name in command strings: "plugin:<name>|<command>".
    virtual std::string name() const = 0;
    // Page scripts this plugin needs before the page's own code runs.
    virtual std::string initScript() const { return {}; }
    // Called once before the first command, on the main thread, with the
    // configuration (for the plugin's scope).
    virtual void initialise(const config::Context& /*context*/) {}
    // The plugin's commands, in one table with each name once. Asked once, when
    // the plugin joins the bridge; the handlers may refer to the plugin, which
    // outlives them.
    virtual CommandTable commands() = 0;
    // The window's main frame has committed a new page (a reload or another
    // address): what the previous page left unfinished must not carry over to
    // it. Called on the main thread, before the new page's scripts run.
    virtual void onPageCommitted() {}
    // The application is closing.
    virtual void shutdown() {}
};

// The host's own commands: takes the command or answers false for a name it
// does not know.
using CommandHandler = std::function<bool(Invocation&)>;

} // namespace quillora::shell
