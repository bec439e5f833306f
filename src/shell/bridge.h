// The command bridge: every call from the page comes through dispatch(), which
// refuses a body over kMaxRequestBytes or headers over kMaxHeaderBytes, checks
// the caller's origin, the grant table and the command's existence, in that
// order, parses the JSON arguments (a large text on the executor's workers, never
// on the main thread) and runs the plugin's command (scheduling background
// commands on the executor) or hands the call to the host's command handler.
// Every failure, thrown or returned, reaches the page as a plain string.
#pragma once

#include "quillora/common/limits.h"
#include "shell/invocation.h"

#include <map>
#include <memory>
#include <optional>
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
// kMaxRequestBytes), the same from every reader of the page's requests, and of a
// call whose headers pass their limits below.
std::string requestTooLarge(std::string_view command, std::size_t limit = kMaxRequestBytes);

// The most a request header's value may hold, and all of a request's header names
// and values together, in bytes: a path of PATH_MAX bytes fits percent-encoded to
// its last byte. A command's arguments of any size travel in the body.
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
inline constexpr std::size_t kMaxHeadersBytes = 64 * 1024;

// Counts a request's headers, as a reader takes them one by one, against
// kMaxHeaderBytes and kMaxHeadersBytes.
class HeaderAllowance {
public:
    // Whether a header of these sizes fits beside those counted so far; counted when it does.
    bool take(std::size_t nameBytes, std::size_t valueBytes) {
        m_total += nameBytes + valueBytes;
        return valueBytes <= kMaxHeaderBytes && m_total <= kMaxHeadersBytes;
    }

private:
    std::size_t m_total = 0;
};

// A call with bytes for its body may carry JSON arguments too: this header gives
// their length in bytes, and the body holds their UTF-8 text and then the bytes.
inline constexpr std::string_view kArgsLengthHeader = "x-quillora-args-length";

// A byte count as a header gives it (decimal digits only), or nullopt.
std::optional<std::size_t> byteCount(std::string_view text);

// Argument texts up to this many bytes are parsed where the call is dispatched;
// longer ones on the executor's workers, so that the main thread never spends
// long on one.
inline constexpr std::size_t kMaxInlineParseBytes = 64 * 1024;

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

    // Answers through `responder`, at once or later: a call whose arguments are parsed on
    // the executor's workers goes on from the main thread, through the executor.
    void dispatch(BridgeRequest request, Responder responder);

    // Plugins in registration order (for their page scripts and shutdown).
    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return m_plugins; }
    // Every plugin command as the page names it ("plugin:sql|load"), sorted.
    std::vector<std::string> pluginCommands() const;
    void shutdown();

private:
    // The grant table, the command's existence and its run, for a call whose arguments are parsed.
    void route(Invocation inv);

    std::string m_origin;
    std::set<std::string, std::less<>> m_granted;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    // "plugin:<name>|<command>" to its row.
    std::map<std::string, Command, std::less<>> m_commands;
    CommandHandler m_handler;
    Executor* m_executor = nullptr;
};

} // namespace quillora::shell
