#pragma once

// The host's tests reach a plugin or a host command the way the page does: through the real
// bridge, from our own origin, past the grants. BridgeDriver holds that bridge with the grants
// and plugins a test gives it; call() sends a command with JSON arguments, callRaw() one with a
// body of bytes and headers, and both answer the Reply once it has come, from whichever thread
// answered. A call that has no answer within the wait fails the test (ADD_FAILURE) and answers
// an Error "no answer". Background work runs at once on the calling thread (InlineExecutor)
// unless the test hands the driver an executor of its own.

#include "shell/bridge.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillora::testing {

// Runs background work at once, on the calling thread: a command's answer is there when
// dispatch returns.
class InlineExecutor final : public shell::Executor {
public:
    void runInBackground(std::function<void()> work) override { work(); }
    void postToMain(std::function<void()> work) override { work(); }
};

// The page's request: `args` as the JSON body, from our own origin.
shell::BridgeRequest jsonRequest(std::string command,
                                 const nlohmann::json& args = nlohmann::json::object());
// The page's request with bytes as the body and the arguments in headers (lower-case names).
shell::BridgeRequest rawRequest(std::string command, std::vector<std::uint8_t> body,
                                std::map<std::string, std::string> headers = {});

class BridgeDriver {
public:
    // How long call() waits for an answer before the test fails: a guard against a handler
    // that never answers, not a speed goal.
    static constexpr std::chrono::seconds kAnswerWait{600};

    explicit BridgeDriver(const std::vector<std::string>& grantedCommands);
    ~BridgeDriver();
    BridgeDriver(const BridgeDriver&) = delete;
    BridgeDriver& operator=(const BridgeDriver&) = delete;

    // The plugin joins the bridge, as Bridge::addPlugin takes it.
    BridgeDriver& add(std::unique_ptr<shell::Plugin> plugin);
    // The host's own commands (HostCommands::dispatch_command, or a test's own).
    BridgeDriver& handleCommands(shell::CommandHandler handler);
    // Background work on `executor` instead of the calling thread; null runs it there too.
    BridgeDriver& runOn(shell::Executor* executor);

    shell::Bridge& bridge() { return m_bridge; }

    // Sends the request as it stands (jsonRequest and rawRequest make the page's) and answers
    // its reply, once it comes.
    shell::Reply send(shell::BridgeRequest request, std::chrono::seconds wait = kAnswerWait);
    shell::Reply call(const std::string& command,
                      const nlohmann::json& args = nlohmann::json::object()) {
        return send(jsonRequest(command, args));
    }
    shell::Reply callRaw(const std::string& command, std::vector<std::uint8_t> body,
                         std::map<std::string, std::string> headers = {}) {
        return send(rawRequest(command, std::move(body), std::move(headers)));
    }
    // Sends the request without waiting: the reply is the future's.
    std::future<shell::Reply> post(shell::BridgeRequest request);
    // Sends the request with a responder of the test's own.
    void dispatch(shell::BridgeRequest request, shell::Responder responder);

private:
    InlineExecutor m_inline;
    shell::Bridge m_bridge;
};

} // namespace quillora::testing
