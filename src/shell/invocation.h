// What a command handler sees: the command, its arguments and a one-shot
// responder. Handlers may answer at once or later from any thread; the
// responder hands the answer to the main loop.
#pragma once

#include "quillora/config.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillora::shell {

struct Reply {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Json;
    std::string text;                // JSON text for Json, the message for Error
    std::vector<std::uint8_t> bytes; // for Bytes
};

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

    void resolve(const nlohmann::json& value);
    // Answers with JSON text serialised by the caller, for answers whose object
    // keys must keep their order (nlohmann::json sorts them). Must be valid JSON.
    void resolveJsonText(std::string text);
    void resolveBytes(std::vector<std::uint8_t> bytes);
    void reject(std::string message);
    bool answered() const { return !m_sink || !*m_sink; }

private:
    void send(Reply reply);
    // Shared so that a copy captured by a lambda can answer; cleared once used.
    std::shared_ptr<Sink> m_sink;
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
    // Where slow work goes; set by the bridge for plugins and host commands alike.
    Executor* executor = nullptr;
};

// Runs work off the main thread and brings results back to it.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void runInBackground(std::function<void()> work) = 0;
    virtual void postToMain(std::function<void()> work) = 0;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    // The name in command strings: "plugin:<name>|<command>".
    virtual std::string name() const = 0;
    // Page scripts this plugin needs before the page's own code runs.
    virtual std::string initScript() const { return {}; }
    // Called once before the first command, on the main thread, with the
    // configuration (for the plugin's scope) and the executor for slow work.
    virtual void initialise(const config::Context& /*context*/, Executor& /*executor*/) {}
    // Takes the command or answers false when the plugin has no such command.
    virtual bool handle(Invocation& invocation) = 0;
    // The application is closing.
    virtual void shutdown() {}
};

using CommandHandler = std::function<bool(Invocation&)>;

} // namespace quillora::shell
