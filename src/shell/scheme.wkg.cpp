// The quillora:// scheme of the web view: the page's assets, and the invoke
// path that hands each call to the bridge and its answer back to WebKit.
#include "shell/scheme.h"

#include "quillora/common/glib_handle.h"
#include "shell/callback_guard.h"
#include "shell/request_body.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillora::shell {

namespace {

constexpr std::string_view kInvokePath = "/__quillora__/invoke";
constexpr std::string_view kMetaHeader = "X-Quillora-Meta";
// The body's length in bytes, as the page's bridge states it.
constexpr std::string_view kLengthHeader = "x-quillora-length";

} // namespace

SchemeHandler::SchemeHandler(Bridge& bridge, const AssetServer& assets, Executor& executor)
    : m_bridge(bridge), m_assets(assets), m_executor(executor) {}

void SchemeHandler::registerOn(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, std::string(config::kScheme).c_str(),
                                           &SchemeHandler::onRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "quillora");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillora");
}

void SchemeHandler::onRequest(WebKitURISchemeRequest* request, gpointer self) {
    const bool handled = guardCallback("a request of the page", false, [&] {
        static_cast<SchemeHandler*>(self)->handle(request);
        return true;
    });
    if (!handled) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED,
                                            "the host could not answer this request");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

void SchemeHandler::handle(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::string_view p = path ? path : "/";
    if (p == kInvokePath && method && std::string_view(method) == "POST") {
        handleInvoke(request);
        return;
    }
    AssetResponse r = m_assets.serve(p);
    finish(request, r.status, r.contentType, r.headers, std::move(r.body));
}

// The body (a byte vector or a text) is handed to WebKit as it stands, in
// one block, not copied.
template <typename Body>
void SchemeHandler::finish(WebKitURISchemeRequest* request, int status,
                           const std::string& contentType,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           Body body) {
    auto* owned = new Body(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<Body*>(data); },
        owned);
    GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), contentType.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers)
        soup_message_headers_append(h, name.c_str(), value.c_str());
    soup_message_headers_replace(h, "Content-Type", contentType.c_str());
    soup_message_headers_replace(h, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), h); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void SchemeHandler::handleInvoke(WebKitURISchemeRequest* request) {
    BridgeRequest br;
    bool headersFit = true;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers) {
        // Counted before anything is copied: an oversized header never takes more memory.
        HeaderAllowance allowance;
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value)) {
            headersFit = allowance.take(std::strlen(name), std::strlen(value));
            if (!headersFit)
                break;
            std::string lower(name);
            for (auto& c : lower)
                c = static_cast<char>(g_ascii_tolower(c));
            br.headers[lower] = value;
        }
        if (const char* command = soup_message_headers_get_one(headers, "X-Quillora-Command");
            command && std::strlen(command) <= kMaxHeaderBytes) {
            const GCharPtr decoded(g_uri_unescape_string(command, nullptr));
            br.command = decoded ? decoded.get() : "";
        }
    }
    br.origin = originOf(request, br.headers);
    if (auto it = br.headers.find("content-type"); it != br.headers.end())
        br.contentType = it->second;

    g_object_ref(request);
    Executor& executor = m_executor;
    // The request's share of the budget, given back once the page has its answer.
    auto share = std::make_shared<RequestBudget::Share>();
    Responder responder([request, &executor, share](Reply reply) {
        executor.postToMain([request, share, reply = std::move(reply)]() mutable {
            answer(request, std::move(reply));
            g_object_unref(request);
            share->reset();
        });
    });
    responder.setCommand(br.command);
    if (!headersFit) {
        responder.reject(requestTooLarge(br.command));
        return;
    }
    GPtr<GInputStream> in(webkit_uri_scheme_request_get_http_body(request));
    if (!in) {
        m_bridge.dispatch(std::move(br), std::move(responder));
        return;
    }
    // The page's bridge states the body's length: the call takes that much of the
    // budget, or the most a body may be when it does not say.
    BodyLimits limits;
    if (auto it = br.headers.find(std::string(kLengthHeader)); it != br.headers.end()) {
        if (const auto stated = byteCount(it->second)) {
            if (*stated > kMaxRequestBytes) {
                responder.reject(requestTooLarge(br.command));
                return;
            }
            limits.maxBytes = *stated;
        }
    }
    // The call waits for its share and then for its body, read in steps while the
    // window goes on; a body over its limit is refused before the bridge sees the call.
    struct Pending {
        BridgeRequest request;
        Responder responder;
        GPtr<GInputStream> in;
    };
    auto pending =
        std::make_shared<Pending>(Pending{std::move(br), std::move(responder), std::move(in)});
    m_budget.take(limits.maxBytes, [pending, share, limits, &executor,
                                    &bridge = m_bridge](RequestBudget::Share granted) {
        *share = std::move(granted);
        executor.postToMain([pending, limits, &bridge] {
            const std::string command = pending->request.command;
            readRequestBody(
                pending->in.get(), command,
                [pending, &bridge](Result<std::vector<std::uint8_t>> body) {
                    if (!body) {
                        pending->responder.reject(body.error().message);
                        return;
                    }
                    pending->request.body = std::move(body).value();
                    bridge.dispatch(std::move(pending->request), std::move(pending->responder));
                },
                limits);
        });
    });
}

// The calling page's origin. WebKit sends no Origin header to a custom
// scheme, so it is taken from the Referer the web view sets (the bridge
// script asks for it on same-origin calls; a page of another origin, or an
// opaque frame, sends none) and the view itself must show a page of ours.
std::string SchemeHandler::originOf(WebKitURISchemeRequest* request,
                                    const std::map<std::string, std::string>& headers) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!uri || originOfUrl(uri) != config::kOrigin)
        return {};
    auto it = headers.find("origin");
    if (it == headers.end())
        it = headers.find("referer");
    if (it == headers.end())
        return {};
    return originOfUrl(it->second);
}

void SchemeHandler::answer(WebKitURISchemeRequest* request, Reply reply) {
    switch (reply.kind) {
    case Reply::Kind::Json:
        finish(request, 200, "application/json", {}, std::move(reply.text));
        break;
    case Reply::Kind::Bytes: {
        // The JSON that travels with the bytes goes in a header, percent-encoded
        // (a header holds plain ASCII); the bridge script reads it back.
        std::vector<std::pair<std::string, std::string>> headers;
        if (!reply.text.empty()) {
            const GCharPtr escaped(g_uri_escape_string(reply.text.c_str(), nullptr, FALSE));
            headers.emplace_back(std::string(kMetaHeader), escaped.get());
        }
        finish(request, 200, "application/octet-stream", headers, std::move(reply.bytes));
        break;
    }
    case Reply::Kind::Error:
        finish(request, 400, "text/plain; charset=utf-8", {}, std::move(reply.text));
        break;
    }
}

} // namespace quillora::shell
