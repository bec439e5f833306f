// The command bridge: every call from the page comes through dispatch(), which
// refuses a body over kMaxRequestBytes, checks the caller's origin, the grant
// table and the command's existence, in that order, and runs the plugin's
// command (scheduling background commands on the executor) or hands the call
// to the host's command handler. Every failure, thrown or returned, reaches
// the page as a plain string.
#pragma once

#include "quillora/common/limits.h"
#include "shell/invocation.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillora::shell {

struct BridgeRequest {
    std::string origin;      // the calling page's origin
    std::string command;     // "plugin:sql|load" or a bare name
    std::string contentType; // "application/json" or "application/octet-stream"
    std::vector<std::uint8_t> body;
    std::map<std::string, std::string> headers; // lower-case names
};

// The refusal of a call whose body is larger than `limit` (the host takes at most
// kMaxRequestBytes), the same from every reader of the page's requests.
std::string requestTooLarge(std::string_view command, std::size_t limit = kMaxRequestBytes);

// Arguments (the JSON body, or any request header: a byte call carries JSON
// there) that open more brackets at once than this are refused before they are
// parsed. The page's own arguments stay within a handful of levels.
inline constexpr size_t kMaxArgumentDepth = 256;

// "scheme://host[:port]" of an absolute URL, or "" when it has none.
std::string originOfUrl(std::string_view url);

class Bridge {
public:
    Bridge(std::string ownOrigin, const std::vector<std::string>& grantedCommands);

    // Takes the plugin and its command table. A plugin whose name is already
    // registered, or whose table lists a command name twice, is a programmer
    // error: std::logic_error naming it, and the bridge stays as it was.
    void addPlugin(std::unique_ptr<Plugin> plugin);
    void setCommandHandler(CommandHandler handler) { m_handler = std::move(handler); }
    // Handed to every invocation for work that must leave the dispatching thread.
    void setExecutor(Executor* executor) { m_executor = executor; }

    void dispatch(BridgeRequest request, Responder responder);

    // Plugins in registration order (for their page scripts and shutdown).
    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return m_plugins; }
    // Every plugin command as the page names it ("plugin:sql|load"), sorted.
    std::vector<std::string> pluginCommands() const;
    void shutdown();

private:
    std::string m_origin;
    std::set<std::string, std::less<>> m_granted;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    // "plugin:<name>|<command>" to its row.
    std::map<std::string, Command, std::less<>> m_commands;
    CommandHandler m_handler;
    Executor* m_executor = nullptr;
};

} // namespace quillora::shell
