/*
 * Carries each call from the page to exactly one reply. dispatch() checks the request's size,
 * origin and header nesting, then splits the body into JSON arguments and raw bytes. When an
 * argument text is large and an executor is set, that text is parsed on a worker and the call
 * returns to the main thread through postToMain. route() then checks the grant set and runs a
 * plugin row through runCommand() or passes the call to the host's handler. guarded() turns
 * whatever a handler returns or throws into a CommandResult, and the Responder sends it through
 * its sink at most once.
 */
#include "shell/bridge.h"

#include "shell/args.h"
#include "shell/json_text.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

namespace quillora::shell {

Responder::Responder(Sink sink) : m_sink(std::make_shared<Sink>(std::move(sink))) {}

// A moved-from responder holds a null m_sink and counts as answered, so only the last owner of a
// call can send this fallback rejection.
Responder::~Responder() {
    if (!answered())
        send({Reply::Kind::Error, "command ended without an answer", {}});
}

void Responder::send(Reply reply) {
    if (answered())
        return;
    // The sink is taken out and the stored one cleared before it is called, so the destructor, a
    // second send, or a send made from inside the sink all find answered() true and send nothing.
    Sink sink = std::move(*m_sink);
    *m_sink = nullptr;
    sink(std::move(reply));
}

Answer Answer::json(const nlohmann::json& value) {
    return Answer(Kind::Json, dumpJson(value), {});
}

Answer Answer::jsonText(std::string text) {
    return Answer(Kind::Json, std::move(text), {});
}

Answer Answer::bytes(std::vector<std::uint8_t> bytes) {
    return Answer(Kind::Bytes, {}, std::move(bytes));
}

Answer Answer::bytes(std::vector<std::uint8_t> bytes, const nlohmann::json& meta) {
    return Answer(Kind::Bytes, dumpJson(meta), std::move(bytes));
}

void Responder::answer(CommandResult result) {
    if (!result) {
        const Error& error = result.error();
        // When the bridge has not named the command, the log line says "a command" instead.
        std::fprintf(stderr, "quillora: %s failed: %s\n",
                     m_command.empty() ? "a command" : m_command.c_str(), error.describe().c_str());
        send({Reply::Kind::Error, error.message, {}});
        return;
    }
    Answer& answer = result.value();
    switch (answer.kind()) {
    case Answer::Kind::Json:
        send({Reply::Kind::Json, answer.text(), {}});
        return;
    case Answer::Kind::Bytes:
        send({Reply::Kind::Bytes, answer.text(), std::move(answer.bytes())});
        return;
    case Answer::Kind::Later:
        // Only a handler's return says "later"; handed here, no answer would follow.
        send({Reply::Kind::Error, "command ended without an answer", {}});
        return;
    }
}

void Responder::reject(std::string message) {
    send({Reply::Kind::Error, std::move(message), {}});
}

namespace {

// The one filter between a handler and the page: its result, or whatever it
// throws as an Error, goes to the responder.
void guarded(const Command::Handler& handler, Invocation& inv) {
    CommandResult result = Answer::later();
    try {
        result = handler(inv);
    } catch (const ArgError& e) {
        result = Error{e.message()};
    } catch (const std::exception& e) {
        result = Error{e.what()};
    } catch (...) {
        result = Error{"Command " + inv.fullCommand + " failed"};
    }
    // A Later result means the handler kept the responder and answers through it itself; passing
    // it to answer() would reject the call at once.
    if (result && result.value().kind() == Answer::Kind::Later)
        return;
    inv.responder.answer(std::move(result));
}

// Whether `text` opens more than `limit` brackets at once outside JSON strings.
// A linear scan, so that text of any depth is judged without recursion: many
// operations on a parsed value (copy, dump, comparison) recurse once per level.
bool nestedDeeperThan(std::string_view text, size_t limit) {
    // With limit 1, "[[1]]" reaches depth 2 at its second bracket and returns true, but "[\"[[\"]"
    // stays at depth 1, because brackets inside a string do not count and an escaped quote does
    // not end the string. A closer at depth 0 is ignored, so "]]][" cannot underflow the count.
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

const Command* findCommand(const CommandTable& table, std::string_view name) {
    // A linear scan: if two rows share a name, the first one wins.
    for (const auto& c : table) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

void runCommand(const Command& command, Invocation& inv) {
    // Main commands, and every command when no executor is set, run on the calling thread before
    // this returns.
    if (command.runsOn == RunsOn::Main || inv.executor == nullptr) {
        guarded(command.handler, inv);
        return;
    }
    // The invocation moves into shared ownership so that the queued work keeps it alive after this
    // call; the caller's `inv` is left moved-from. The handler is captured by copy, so the work
    // does not depend on the table row.
    auto owned = std::make_shared<Invocation>(std::move(inv));
    owned->executor->runInBackground(
        [handler = command.handler, owned] { guarded(handler, *owned); });
}

std::string requestTooLarge(std::string_view command, std::size_t limit) {
    // A limit of 2097152 gives "2 MiB", while 1500000 is no whole number of MiB and gives "1500000
    // bytes".
    constexpr std::size_t kMiB = 1024 * 1024;
    const std::string size = limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB"
                                               : std::to_string(limit) + " bytes";
    return "Command " + std::string(command) + " refused: the request is larger than " + size;
}

std::string originOfUrl(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return {};
    for (char c : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    }
    auto authorityEnd = url.find_first_of("/?#", colon + 3);
    std::string_view authority =
        url.substr(colon + 3, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                     : authorityEnd - colon - 3);
    // user:password@ never belongs to an origin, and makes the URL suspect.
    if (authority.empty() || authority.find('@') != std::string_view::npos)
        return {};
    std::string origin(url.substr(0, colon + 3));
    origin += authority;
    // The scheme and the authority are lowercased together, so two spellings of one origin compare
    // equal.
    for (auto& c : origin)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

// The grants are copied into a set, so a command granted twice is held once.
Bridge::Bridge(std::string ownOrigin, const std::vector<std::string>& grantedCommands)
    : m_origin(std::move(ownOrigin)), m_granted(grantedCommands.begin(), grantedCommands.end()) {}

void Bridge::addPlugin(std::unique_ptr<Plugin> plugin) {
    const std::string name = plugin->name();
    for (const auto& p : m_plugins) {
        if (p->name() == name)
            throw std::logic_error("plugin " + name + " is registered twice");
    }
    // Checked whole before anything is taken, so a refused plugin leaves the
    // bridge as it was.
    std::map<std::string, Command, std::less<>> rows;
    for (auto& command : plugin->commands()) {
        std::string full = "plugin:" + name + "|" + command.name;
        if (rows.contains(full))
            throw std::logic_error("plugin " + name + " lists the command " + command.name +
                                   " twice");
        rows.emplace(std::move(full), std::move(command));
    }
    m_commands.merge(rows);
    m_plugins.push_back(std::move(plugin));
}

std::vector<std::string> Bridge::pluginCommands() const {
    std::vector<std::string> names;
    // Map order, so the names come out sorted by their full "plugin:<name>|<command>" string.
    for (const auto& [name, command] : m_commands)
        names.push_back(name);
    return names;
}

void Bridge::shutdown() {
    // Plugins are closed in registration order, and a failure in one does not stop the rest.
    for (auto& p : m_plugins) {
        try {
            p->shutdown();
        } catch (...) {
            // Closing must reach every plugin.
        }
    }
}

namespace {

// Takes the first `argsBytes` bytes of the call's body as its JSON arguments into
// `inv.args`, and keeps the rest as its body; the refusal when they are nested too
// deep or are no JSON object.
std::optional<std::string> takeArguments(Invocation& inv, std::size_t argsBytes) {
    // This needs argsBytes <= body.size(); dispatch() checks that against the length header and
    // otherwise uses the body's whole size.
    const std::string_view text(reinterpret_cast<const char*>(inv.body.data()), argsBytes);
    if (nestedDeeperThan(text, kMaxArgumentDepth)) {
        return "Command " + inv.fullCommand + " refused: the arguments are nested deeper than " +
               std::to_string(kMaxArgumentDepth) + " levels";
    }
    // Malformed text yields a discarded value instead of an exception; arrays, numbers and strings
    // parse but are refused below as no object.
    auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr,
                                        /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return "Command " + inv.fullCommand + " refused: the arguments are not a JSON object";
    inv.args = std::move(parsed);
    if (inv.rawBody) {
        // Only the argument prefix is removed: a body of 10 bytes with 4 bytes of arguments keeps
        // its last 6 bytes.
        inv.body.erase(inv.body.begin(), inv.body.begin() + static_cast<std::ptrdiff_t>(argsBytes));
    } else {
        // The text is parsed; a command need not find both in memory.
        std::vector<std::uint8_t>().swap(inv.body);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::size_t> byteCount(std::string_view text) {
    std::size_t value = 0;
    // "42" gives 42. "", "4x", "-1" and a value too large for size_t all fail the parse or the end
    // check and give nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void Bridge::dispatch(BridgeRequest request, Responder responder) {
    // Set first, so that a failure later logged by answer() names this command.
    responder.setCommand(request.command);
    // First: whatever the caller, the host holds no more than this of it.
    HeaderAllowance headers;
    bool headersFit = true;
    for (const auto& [name, value] : request.headers)
        headersFit = headers.take(name.size(), value.size()) && headersFit;
    // Size limits come before every other check, so a call too large is refused the same way
    // whatever its origin.
    if (request.body.size() > kMaxRequestBytes || !headersFit) {
        responder.reject(requestTooLarge(request.command));
        return;
    }
    if (request.origin != m_origin) {
        responder.reject("Command " + request.command + " refused: the caller is not a page of " +
                         m_origin);
        return;
    }
    for (const auto& [name, value] : request.headers) {
        if (nestedDeeperThan(value, kMaxArgumentDepth)) {
            responder.reject("Command " + request.command +
                             " refused: the arguments are nested deeper than " +
                             std::to_string(kMaxArgumentDepth) + " levels");
            return;
        }
    }

    Invocation inv;
    inv.fullCommand = request.command;
    inv.executor = m_executor;
    inv.headers = std::move(request.headers);
    inv.body = std::move(request.body);
    inv.responder = std::move(responder);
    std::size_t argsBytes = 0;
    // starts_with also accepts a type with parameters after it, such as "; charset=...".
    if (request.contentType.starts_with("application/octet-stream")) {
        inv.rawBody = true;
        // Without the length header argsBytes stays 0: the whole body is bytes and the arguments
        // stay an empty object.
        if (auto header = inv.headers.find(std::string(kArgsLengthHeader));
            header != inv.headers.end()) {
            const auto count = byteCount(header->second);
            // A count equal to the body's size is allowed and leaves no bytes; a larger one would
            // read past the body.
            if (!count || *count > inv.body.size()) {
                inv.responder.reject("Command " + inv.fullCommand +
                                     " refused: the X-Quillora-Args-Length header is not the "
                                     "length of JSON arguments ahead of the bytes");
                return;
            }
            argsBytes = *count;
        }
    } else {
        // Any other content type treats the whole body as the JSON argument text.
        argsBytes = inv.body.size();
    }
    // No argument text: the call is routed with args left as an empty object.
    if (argsBytes == 0) {
        route(std::move(inv));
        return;
    }
    // Without an executor even a large text is parsed here, since there is nowhere else to parse
    // it.
    if (argsBytes <= kMaxInlineParseBytes || m_executor == nullptr) {
        if (auto refused = takeArguments(inv, argsBytes)) {
            inv.responder.reject(std::move(*refused));
            return;
        }
        route(std::move(inv));
        return;
    }
    // A large text keeps a worker busy, never the main thread; the call goes on from there.
    auto owned = std::make_shared<Invocation>(std::move(inv));
    // The work captures `this`, so the bridge must outlive queued parses. Routing is posted back
    // to the main thread, so route() and Main commands still run there.
    m_executor->runInBackground([this, owned, argsBytes] {
        if (auto refused = takeArguments(*owned, argsBytes)) {
            owned->responder.reject(std::move(*refused));
            return;
        }
        owned->executor->postToMain([this, owned] { route(std::move(*owned)); });
    });
}

void Bridge::route(Invocation inv) {
    // The host's own commands go through the same grant table as the plugins'.
    if (!m_granted.contains(inv.fullCommand)) {
        inv.responder.reject("Command " + inv.fullCommand + " not allowed by ACL");
        return;
    }
    const std::string notFound = "Command " + inv.fullCommand + " not found";
    if (inv.fullCommand.starts_with("plugin:")) {
        auto found = m_commands.find(inv.fullCommand);
        if (found == m_commands.end()) {
            inv.responder.reject(notFound);
            return;
        }
        // The handler sees the row's own name, for example "load" for "plugin:sql|load".
        inv.command = found->second.name;
        runCommand(found->second, inv);
        return;
    }

    inv.command = inv.fullCommand;
    // The host's handler runs its command through runCommand(), which answers.
    guarded(
        [&](Invocation& call) -> CommandResult {
            if (!m_handler || !m_handler(call))
                call.responder.reject(notFound);
            return Answer::later();
        },
        inv);
}

} // namespace quillora::shell
