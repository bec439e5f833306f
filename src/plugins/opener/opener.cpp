/*
 * Carries out the opener plugin's open_url command. The URL is checked against the configured glob
 * patterns with matchesUrlPattern, and only a match is handed to GIO's default handler for its
 * scheme. The command runs on the main thread and answers null on success or an Error describing
 * the refusal or the launch failure.
 */
#include "plugins/opener/opener.h"

#include "quillora/common/glib_handle.h"
#include "shell/args.h"

#include <gio/gio.h>

namespace quillora::plugins {

extern const std::string_view kOpenerScript;

// '*' matches any run of characters, including '/', and the rest compares case-sensitively. On a
// mismatch after a '*', the '*' is made to swallow one more character. Pattern "a*c" against
// "abbc": 'a' matches, '*' marks position 1, 'c' fails on each 'b' and retries at 2 and then 3,
// then matches at 3, so the result is true.
bool matchesUrlPattern(std::string_view pattern, std::string_view url) {
    // Iterative wildcard match with backtracking to the last '*'.
    size_t p = 0, u = 0, star = std::string_view::npos, mark = 0;
    while (u < url.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = u;
        } else if (p < pattern.size() && pattern[p] == url[u]) {
            ++p;
            ++u;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            u = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string OpenerPlugin::initScript() const {
    return std::string(kOpenerScript);
}

bool OpenerPlugin::allowed(std::string_view url) const {
    // An empty pattern list allows no URL at all.
    for (const auto& pattern : m_patterns) {
        if (matchesUrlPattern(pattern, url))
            return true;
    }
    return false;
}

shell::CommandTable OpenerPlugin::commands() {
    return {
        {"open_url", [this](shell::Invocation& inv) { return openUrl(inv); }, shell::RunsOn::Main}};
}

shell::CommandResult OpenerPlugin::openUrl(shell::Invocation& inv) const {
    const std::string url = shell::requireString(inv.args, "url", inv.command);
    if (!allowed(url))
        return Error{"Not allowed to open url " + url};
    GError* error = nullptr;
    // Success means only that a handler was launched; nothing waits for it.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // No program handles the scheme. Said without the address: a mailto:
        // address carries the whole message, percent-encoded, and the page
        // shows this text to the user.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
            g_clear_error(&error);
            const GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
            return Error{std::string(kNoHandler) + (scheme ? scheme.get() : "") + ": addresses"};
        }
        // Covers a failure that set no GError.
        std::string message = error ? error->message : "no handler for " + url;
        g_clear_error(&error);
        return Error{"Failed to open url " + url + ": " + message};
    }
    return shell::Answer::json(nullptr);
}

} // namespace quillora::plugins
