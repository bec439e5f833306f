#include "plugins/lookup/lookup.h"

#include "quillora/common/result.h"
#include "shell/args.h"

#include <libsoup/soup.h>

#include <cstdlib>

namespace quillora::plugins {

namespace {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

bool isDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!g_ascii_isdigit(c))
            return false;
    }
    return true;
}

// "?vat=..." in application/x-www-form-urlencoded (a blank becomes "+").
std::string vatQuery(const std::string& vat) {
    g_autofree char* encoded = soup_form_encode("vat", vat.c_str(), nullptr);
    return std::string("?") + encoded;
}

struct Answer {
    unsigned status = 0;
    std::string body;
};

// One GET of `url`, bounded in time and size; see LookupPlugin.
Result<Answer> get(const std::string& url, const LookupPlugin::Options& options,
                   GCancellable* stop) {
    GPtr<SoupSession> session(
        soup_session_new_with_options("timeout", options.timeoutSeconds, nullptr));
    // No credentials: nothing may answer an authentication challenge.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_AUTH_MANAGER);
    GPtr<SoupMessage> message(soup_message_new("GET", url.c_str()));
    if (!message)
        return Error{"the lookup address " + url + " is not a valid address"};
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept",
                                 "application/json");

    const gint64 deadline =
        g_get_monotonic_time() + static_cast<gint64>(options.timeoutSeconds) * G_USEC_PER_SEC;
    const std::string failed = "the lookup request to " + url + " failed: ";
    GError* raw = nullptr;
    GPtr<GInputStream> in(soup_session_send(session.get(), message.get(), stop, &raw));
    ErrorPtr error(raw);
    if (!in)
        return Error{failed + (error ? error->message : "no answer")};

    Answer answer;
    answer.status = soup_message_get_status(message.get());
    char chunk[64 * 1024];
    for (;;) {
        const gssize n = g_input_stream_read(in.get(), chunk, sizeof chunk, stop, &raw);
        error.reset(raw);
        if (n < 0)
            return Error{failed + error->message};
        if (n == 0)
            break;
        if (answer.body.size() + static_cast<std::size_t>(n) > options.bodyLimit)
            return Error{failed + "the answer is larger than " + std::to_string(options.bodyLimit) +
                         " bytes"};
        answer.body.append(chunk, static_cast<std::size_t>(n));
        // Each read has its own time limit; a service sending a trickle is held to the whole.
        if (g_get_monotonic_time() > deadline)
            return Error{failed + "no whole answer within " +
                         std::to_string(options.timeoutSeconds) + " seconds"};
    }
    if (!g_utf8_validate(answer.body.data(), static_cast<gssize>(answer.body.size()), nullptr))
        return Error{failed + "the answer is not UTF-8 text"};
    return answer;
}

} // namespace

LookupAddresses lookupAddresses(std::string_view registerUrl, std::string_view vatUrl,
                                const char* originOverride) {
    if (!originOverride || !*originOverride)
        return {std::string(registerUrl), std::string(vatUrl)};
    std::string origin = originOverride;
    while (!origin.empty() && origin.back() == '/')
        origin.pop_back();
    // The path of an absolute address: from the first "/" after "scheme://host".
    auto path = [](std::string_view url) {
        const auto host = url.find("://");
        const auto slash = url.find('/', host == std::string_view::npos ? 0 : host + 3);
        return slash == std::string_view::npos ? std::string() : std::string(url.substr(slash));
    };
    return {origin + path(registerUrl), origin + path(vatUrl)};
}

LookupPlugin::LookupPlugin() : LookupPlugin(Options{}) {}

LookupPlugin::LookupPlugin(Options options)
    : m_options(std::move(options)),
      m_stop(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); }) {}

LookupPlugin::~LookupPlugin() = default;

void LookupPlugin::initialise(const config::Context& context) {
    if (!m_options.addresses)
        m_options.addresses = lookupAddresses(context.registerLookupUrl, context.vatLookupUrl,
                                              std::getenv(kLookupOriginVariable));
}

shell::CommandTable LookupPlugin::commands() {
    return {{"fetch", [this](shell::Invocation& inv) { fetch(inv); }, true}};
}

void LookupPlugin::shutdown() {
    g_cancellable_cancel(m_stop.get());
}

void LookupPlugin::fetch(shell::Invocation& inv) const {
    const std::string kind = shell::requireString(inv.args, "kind", inv.command);
    const std::string query = shell::requireString(inv.args, "query", inv.command);
    if (!m_options.addresses) {
        inv.responder.reject("the lookups are not configured");
        return;
    }
    std::string url;
    if (kind == "register") {
        if (!isDigits(query))
            throw shell::invalidArg("query", inv.command,
                                    "a register query is one or more digits 0-9");
        // An IČO has eight digits; a longer query can name no company.
        if (query.size() > kRegisterDigits)
            throw shell::invalidArg("query", inv.command,
                                    "a register query is at most " +
                                        std::to_string(kRegisterDigits) + " digits");
        url = m_options.addresses->registerUrl + "?ico=" + query;
    } else if (kind == "vat") {
        // The form encoder takes C text: a NUL would cut the query short.
        if (query.find('\0') != std::string::npos)
            throw shell::invalidArg("query", inv.command, "a query holds no NUL character");
        url = m_options.addresses->vatUrl + vatQuery(query);
    } else {
        throw shell::invalidArg("kind", inv.command,
                                "unknown lookup " + nlohmann::json(kind).dump() +
                                    ", expected \"register\" or \"vat\"");
    }
    auto answer = get(url, m_options, m_stop.get());
    if (!answer) {
        inv.responder.reject(answer.error().message);
        return;
    }
    inv.responder.resolve({{"status", answer.value().status}, {"body", answer.value().body}});
}

} // namespace quillora::plugins
