#include "plugins/lookup/lookup.h"

#include "quillora/common/handle.h"
#include "quillora/common/result.h"
#include "shell/args.h"
#include "shell/json_text.h"
#include "shell/worker_pool.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quillora::plugins {

namespace {

bool isDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!g_ascii_isdigit(c))
            return false;
    }
    return true;
}

// Whether the UTF-8 `text` has more than `limit` characters, blanks counted or not; counting
// stops past the limit.
bool longerThan(std::string_view text, std::size_t limit, bool countBlanks) {
    std::size_t count = 0;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end && count <= limit; p = g_utf8_next_char(p)) {
        if (countBlanks || !g_unichar_isspace(g_utf8_get_char(p)))
            ++count;
    }
    return count > limit;
}

// "?vat=..." in application/x-www-form-urlencoded (a blank becomes "+").
std::string vatQuery(const std::string& vat) {
    const GCharPtr encoded(soup_form_encode("vat", vat.c_str(), nullptr));
    return std::string("?") + encoded.get();
}

struct Answer {
    unsigned status = 0;
    std::string body;
};

void destroySource(GSource* source) {
    g_source_destroy(source);
    g_source_unref(source);
}
using SourcePtr = Handle<GSource, destroySource>;

// A main context of the calling thread's own, its thread-default while the
// object lives, so that libsoup's asynchronous steps and the request's timers
// run here and nowhere else.
class OwnLoop {
public:
    OwnLoop() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
    ~OwnLoop() {
        // What the session's disposal scheduled (closing its connections) runs before the
        // context goes.
        while (g_main_context_pending(m_context))
            g_main_context_iteration(m_context, FALSE);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    OwnLoop(const OwnLoop&) = delete;
    OwnLoop& operator=(const OwnLoop&) = delete;

    GMainContext* context() const { return m_context; }

    // Starts one asynchronous step (`start` passes the callback and its data on)
    // and turns the loop until it has finished; answers the step's result.
    template <typename Start> GPtr<GAsyncResult> await(Start&& start) {
        GAsyncResult* result = nullptr;
        start(
            +[](GObject*, GAsyncResult* done, gpointer data) {
                *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(done));
            },
            &result);
        while (!result)
            g_main_context_iteration(m_context, TRUE);
        return GPtr<GAsyncResult>(result);
    }

private:
    GMainContext* m_context;
};

// The request's own cancellable, fired at the deadline or when the plugin stops.
struct Watch {
    GPtr<GCancellable> cancel{g_cancellable_new()};
    bool late = false;
};

std::string secondsText(unsigned seconds) {
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// One GET of `url`, to be answered by `deadline` (monotonic time) and bounded in
// size; see LookupPlugin. Blocks the calling thread, never any other.
Result<Answer> get(const std::string& url, const LookupPlugin::Options& options, gint64 deadline,
                   GCancellable* stop) {
    const std::string failed = "the lookup request to " + url + " failed: ";
    const std::string late =
        failed + "no whole answer within " + secondsText(options.timeoutSeconds);
    GError* raw = nullptr;
    if (g_cancellable_set_error_if_cancelled(stop, &raw)) {
        GErrorPtr error(raw);
        return Error{failed + error->message};
    }
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0)
        return Error{late};

    OwnLoop loop;
    Watch watch;
    const gint64 leftMs = std::min<gint64>((left + 999) / 1000, G_MAXUINT);
    SourcePtr timer(g_timeout_source_new(static_cast<guint>(leftMs)));
    g_source_set_callback(
        timer.get(),
        +[](gpointer data) -> gboolean {
            auto* w = static_cast<Watch*>(data);
            w->late = true;
            g_cancellable_cancel(w->cancel.get());
            return G_SOURCE_REMOVE;
        },
        &watch, nullptr);
    g_source_attach(timer.get(), loop.context());
    SourcePtr stopping(g_cancellable_source_new(stop));
    g_source_set_callback(stopping.get(),
                          G_SOURCE_FUNC(+[](GCancellable*, gpointer data) -> gboolean {
                              g_cancellable_cancel(static_cast<Watch*>(data)->cancel.get());
                              return G_SOURCE_REMOVE;
                          }),
                          &watch, nullptr);
    g_source_attach(stopping.get(), loop.context());
    auto failure = [&](const GError* error) {
        return Error{watch.late ? late : failed + (error ? error->message : "no answer")};
    };

    // No time limit of libsoup's own: it counts each I/O step afresh, so a trickle
    // would never reach it. The deadline above bounds the whole request.
    GPtr<SoupSession> session(soup_session_new_with_options("timeout", 0u, nullptr));
    // No credentials: nothing may answer an authentication challenge.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_AUTH_MANAGER);
    GPtr<SoupMessage> message(soup_message_new("GET", url.c_str()));
    if (!message)
        return Error{"the lookup address " + url + " is not a valid address"};
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept",
                                 "application/json");

    GPtr<GAsyncResult> sent = loop.await([&](GAsyncReadyCallback done, gpointer data) {
        soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT,
                                watch.cancel.get(), done, data);
    });
    GPtr<GInputStream> in(soup_session_send_finish(session.get(), sent.get(), &raw));
    GErrorPtr error(raw);
    if (!in)
        return failure(error.get());

    Answer answer;
    answer.status = soup_message_get_status(message.get());
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        GPtr<GAsyncResult> read = loop.await([&](GAsyncReadyCallback done, gpointer data) {
            g_input_stream_read_async(in.get(), chunk.data(), chunk.size(), G_PRIORITY_DEFAULT,
                                      watch.cancel.get(), done, data);
        });
        const gssize n = g_input_stream_read_finish(in.get(), read.get(), &raw);
        error.reset(raw);
        if (n < 0)
            return failure(error.get());
        if (n == 0)
            break;
        if (answer.body.size() + static_cast<std::size_t>(n) > options.bodyLimit)
            return Error{failed + "the answer is larger than " + std::to_string(options.bodyLimit) +
                         " bytes"};
        answer.body.append(chunk.data(), static_cast<std::size_t>(n));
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
    : m_options(std::move(options)), m_stop(g_cancellable_new()),
      m_pool(std::make_unique<shell::WorkerPool>(kThreads)) {}

LookupPlugin::~LookupPlugin() {
    shutdown();
}

void LookupPlugin::initialise(const config::Context& context) {
    if (!m_options.addresses)
        m_options.addresses = lookupAddresses(context.registerLookupUrl, context.vatLookupUrl,
                                              std::getenv(kLookupOriginVariable));
}

shell::CommandTable LookupPlugin::commands() {
    // Runs on the main thread: the handler only checks the arguments and hands the
    // request to the plugin's own threads.
    return {{"fetch", [this](shell::Invocation& inv) { return fetch(inv); }, shell::RunsOn::Main}};
}

void LookupPlugin::shutdown() {
    g_cancellable_cancel(m_stop.get());
    std::unique_ptr<shell::WorkerPool> pool;
    {
        std::lock_guard lock(m_poolMutex);
        pool = std::move(m_pool);
    }
    // Joining runs the waiting requests too; each fails at once on the cancelled stop.
    pool.reset();
}

shell::CommandResult LookupPlugin::fetch(shell::Invocation& inv) {
    const std::string kind = shell::requireString(inv.args, "kind", inv.command);
    const std::string query = shell::requireString(inv.args, "query", inv.command);
    if (!m_options.addresses)
        return Error{"the lookups are not configured"};
    std::string url;
    if (kind == "register") {
        if (!isDigits(query))
            return shell::invalidArg("query", inv.command,
                                     "a register query is one or more digits 0-9");
        // An IČO has eight digits; a longer query can name no company.
        if (query.size() > kRegisterDigits)
            return shell::invalidArg("query", inv.command,
                                     "a register query is at most " +
                                         std::to_string(kRegisterDigits) + " digits");
        url = m_options.addresses->registerUrl + "?ico=" + query;
    } else if (kind == "vat") {
        // The form encoder takes C text: a NUL would cut the query short.
        if (query.find('\0') != std::string::npos)
            return shell::invalidArg("query", inv.command, "a query holds no NUL character");
        // EU VAT numbers are a two-letter country prefix and at most 12 characters; the user
        // may have typed blanks between their groups.
        if (longerThan(query, kVatQueryCharacters, true))
            return shell::invalidArg("query", inv.command,
                                     "a VAT query is at most " +
                                         std::to_string(kVatQueryCharacters) + " characters");
        if (longerThan(query, kVatCharacters, false))
            return shell::invalidArg("query", inv.command,
                                     "a VAT query is at most " + std::to_string(kVatCharacters) +
                                         " characters besides blanks");
        url = m_options.addresses->vatUrl + vatQuery(query);
    } else {
        return shell::invalidArg("kind", inv.command,
                                 "unknown lookup " + shell::dumpJson(nlohmann::json(kind)) +
                                     ", expected \"register\" or \"vat\"");
    }

    const gint64 deadline =
        g_get_monotonic_time() + static_cast<gint64>(m_options.timeoutSeconds) * G_USEC_PER_SEC;
    auto request = [this, url, deadline, responder = std::move(inv.responder)]() mutable {
        responder.answer([&]() -> shell::CommandResult {
            auto answer = get(url, m_options, deadline, m_stop.get());
            if (!answer)
                return answer.error();
            return shell::Answer::json(
                {{"status", answer.value().status}, {"body", answer.value().body}});
        }());
    };
    std::lock_guard lock(m_poolMutex);
    if (m_pool)
        m_pool->submit(std::move(request));
    else
        request(); // shut down: fails at once
    return shell::Answer::later();
}

} // namespace quillora::plugins
