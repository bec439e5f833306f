#pragma once

#include "quillora/common/glib_handle.h"
#include "shell/invocation.h"

#include <gio/gio.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::shell {
class WorkerPool;
}

namespace quillora::plugins {

// The two lookup services' full addresses (scheme, host, path).
struct LookupAddresses {
    std::string registerUrl;
    std::string vatUrl;
};

// The configured addresses, or, when `originOverride` is set and not empty, the
// same paths under that origin ("http://127.0.0.1:8080"): tests point the
// lookups at a server of their own that way.
LookupAddresses lookupAddresses(std::string_view registerUrl, std::string_view vatUrl,
                                const char* originOverride);

// The environment variable read once at start by lookupAddresses' caller.
inline constexpr const char* kLookupOriginVariable = "QUILLORA_LOOKUP_ORIGIN";

// The company lookups, fetched by the host because the services answer no CORS
// requests from our scheme:
//   fetch {kind, query} -> {status, body}
// `kind` is "register" (the query is one to `kRegisterDigits` ASCII digits, an
// IČO, sent as "?ico=<digits>") or "vat" (text of at most `kVatCharacters`
// characters besides blanks, the longest VAT number with its country prefix,
// and `kVatQueryCharacters` in all, sent form-encoded as "?vat=<text>"); any
// other query is refused before a request is made.
// One GET to the configured address, with "Accept: application/json", no
// cookies, no credentials and no redirects followed, so the page can reach
// nothing else. Any HTTP status is an answer; the body must be UTF-8 text of at
// most `bodyLimit` bytes. No connection, a body too large, or no whole answer
// (head and body) within the time limit, counted from the call, rejects it.
// The requests run on the plugin's own `kThreads` threads, never on the
// bridge's shared pool, so a slow service holds up no other command; further
// lookups wait for a thread, and that wait counts against their time limit.
class LookupPlugin final : public shell::Plugin {
public:
    static constexpr std::size_t kBodyLimit = std::size_t{1} << 20;
    static constexpr unsigned kTimeoutSeconds = 15;
    static constexpr std::size_t kRegisterDigits = 8;
    static constexpr std::size_t kVatCharacters = 14;
    static constexpr std::size_t kVatQueryCharacters = 64;
    static constexpr unsigned kThreads = 2;

    struct Options {
        // Unset: the configuration's addresses with the environment's override.
        std::optional<LookupAddresses> addresses;
        unsigned timeoutSeconds = kTimeoutSeconds;
        std::size_t bodyLimit = kBodyLimit;
    };

    LookupPlugin();
    explicit LookupPlugin(Options options);
    ~LookupPlugin() override;

    std::string name() const override { return "lookup"; }
    void initialise(const config::Context& context) override;
    shell::CommandTable commands() override;
    // Ends at once the requests under way and those waiting for a thread, and
    // returns when each has been answered: closing never waits for a slow service
    // and no answer comes after it. Lookups asked for later fail at once.
    void shutdown() override;

private:
    shell::CommandResult fetch(shell::Invocation& invocation);

    Options m_options;
    // Cancelled at shutdown; every request watches it.
    GPtr<GCancellable> m_stop;
    std::mutex m_poolMutex;
    // Null once shut down. Last, so that its threads are joined before the rest goes.
    std::unique_ptr<shell::WorkerPool> m_pool;
};

} // namespace quillora::plugins
