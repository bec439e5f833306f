// The quillora:// scheme of the web view: each request is an asset of the page
// (AssetServer) or, a POST to /__quillora__/invoke, a bridge call, answered
// with the command's JSON, its bytes (with their metadata percent-encoded in
// X-Quillora-Meta) or its rejection text with status 400. Headers over
// kMaxHeaderBytes are refused before they are copied. A call's body is read in
// steps on the main loop, once the call has its share of the requests' budget
// (shell/request_budget.h: the length its X-Quillora-Length header states, or
// kMaxRequestBytes), and one over that length is refused before it is read whole
// (shell/request_body.h).
#pragma once

#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/request_budget.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef void* gpointer;

namespace quillora::shell {

class SchemeHandler {
public:
    // Answers go back to WebKit on `executor`'s main loop. The three outlive the handler.
    SchemeHandler(Bridge& bridge, const AssetServer& assets, Executor& executor);
    SchemeHandler(const SchemeHandler&) = delete;
    SchemeHandler& operator=(const SchemeHandler&) = delete;

    // Serves the scheme in `context`, as a secure scheme that allows CORS.
    void registerOn(WebKitWebContext* context);

private:
    static void onRequest(WebKitURISchemeRequest* request, gpointer self);
    void handle(WebKitURISchemeRequest* request);
    void handleInvoke(WebKitURISchemeRequest* request);
    template <typename Body>
    static void finish(WebKitURISchemeRequest* request, int status, const std::string& contentType,
                       const std::vector<std::pair<std::string, std::string>>& headers, Body body);
    static std::string originOf(WebKitURISchemeRequest* request,
                                const std::map<std::string, std::string>& headers);
    static void answer(WebKitURISchemeRequest* request, Reply reply);

    Bridge& m_bridge;
    const AssetServer& m_assets;
    Executor& m_executor;
    RequestBudget m_budget;
};

} // namespace quillora::shell
