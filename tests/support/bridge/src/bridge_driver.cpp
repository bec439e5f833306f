/*
 * Gives the tests a bridge with no window around it: it is built for config::kOrigin with the
 * commands the test grants, and plugins, a command handler and an executor are chained on before
 * any request. The two free functions build requests from that same origin. Requests then go in
 * through dispatch with a test's own responder, through post for a future, or through send, which
 * waits for the reply and turns a missing one into a test failure.
 */
#include "quillora/testing/bridge_driver.h"

#include "quillora/config.h"

#include <gtest/gtest.h>

namespace quillora::testing {

// The JSON is serialised once and its characters become the body's bytes, sent with no headers.
shell::BridgeRequest jsonRequest(std::string command, const nlohmann::json& args) {
    const std::string body = args.dump();
    return {std::string(config::kOrigin),
            std::move(command),
            "application/json",
            std::vector<std::uint8_t>(body.begin(), body.end()),
            {}};
}

shell::BridgeRequest rawRequest(std::string command, std::vector<std::uint8_t> body,
                                std::map<std::string, std::string> headers) {
    return {std::string(config::kOrigin), std::move(command), "application/octet-stream",
            std::move(body), std::move(headers)};
}

// The bridge runs on m_inline until runOn gives it another executor, so requests can be dispatched
// without calling runOn.
BridgeDriver::BridgeDriver(const std::vector<std::string>& grantedCommands)
    : m_bridge(std::string(config::kOrigin), grantedCommands) {
    m_bridge.setExecutor(&m_inline);
}

BridgeDriver::~BridgeDriver() = default;

BridgeDriver& BridgeDriver::add(std::unique_ptr<shell::Plugin> plugin) {
    m_bridge.addPlugin(std::move(plugin));
    return *this;
}

BridgeDriver& BridgeDriver::handleCommands(shell::CommandHandler handler) {
    m_bridge.setCommandHandler(std::move(handler));
    return *this;
}

BridgeDriver& BridgeDriver::runOn(shell::Executor* executor) {
    m_bridge.setExecutor(executor);
    return *this;
}

void BridgeDriver::dispatch(shell::BridgeRequest request, shell::Responder responder) {
    m_bridge.dispatch(std::move(request), std::move(responder));
}

// The future is ready only once the responder is called; a responder called a second time would
// make set_value throw std::future_error.
std::future<shell::Reply> BridgeDriver::post(shell::BridgeRequest request) {
    // Shared with the responder, which may answer from another thread after this returns.
    auto answer = std::make_shared<std::promise<shell::Reply>>();
    auto future = answer->get_future();
    dispatch(std::move(request), shell::Responder([answer](shell::Reply reply) {
                 answer->set_value(std::move(reply));
             }));
    return future;
}

shell::Reply BridgeDriver::send(shell::BridgeRequest request, std::chrono::seconds wait) {
    // Copied before the request is moved into post, so that the failure message can still name the
    // command.
    const std::string command = request.command;
    auto future = post(std::move(request));
    // ADD_FAILURE does not stop the test, and answering an Error reply keeps the caller from
    // blocking in get on a reply that never comes.
    if (future.wait_for(wait) != std::future_status::ready) {
        ADD_FAILURE() << "no answer to " << command;
        return {shell::Reply::Kind::Error, "no answer", {}};
    }
    return future.get();
}

} // namespace quillora::testing
