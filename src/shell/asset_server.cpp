/*
 * Turns a request path from the page into the embedded asset that answers it, with its content
 * type and headers. serve() normalises the path, tries up to four asset keys in order, and
 * Brotli-decompresses the first that exists through loadAsset(). It types the bytes by content
 * signature before file extension. For HTML answers it adds a Content-Security-Policy built from
 * the context's directives plus the page-script hashes the server was given. Every response
 * carries Access-Control-Allow-Origin for the app's origin, even when no asset matched and the
 * body is empty.
 */
#include "shell/asset_server.h"

#include "quillora/common/handle.h"
#include "quillora/common/hex.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace quillora::shell {

namespace {

// A "%" followed by two hex digits becomes that byte. A "%" with fewer than two characters after
// it, or with a non-hex digit, is copied as it stands. Examples: "a%20b" gives "a b", while "50%"
// and "%zz" stay unchanged.
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexDigitValue(s[i + 1]);
            int lo = hexDigitValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The size check keeps the comparison inside the buffer. `offset` lets a signature be matched past
// the start, as sniff() does for WEBP at 8.
bool startsWith(const std::vector<std::uint8_t>& b, std::string_view sig, size_t offset = 0) {
    if (b.size() < offset + sig.size())
        return false;
    return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char c, std::uint8_t u) { return static_cast<std::uint8_t>(c) == u; });
}

bool containsText(const std::vector<std::uint8_t>& b, std::string_view needle) {
    return std::search(b.begin(), b.end(), needle.begin(), needle.end(),
                       [](std::uint8_t u, char c) { return u == static_cast<std::uint8_t>(c); }) !=
           b.end();
}

// After an optional three-byte leading mark and any spaces, tabs and line breaks, the next 14
// bytes are lowercased. 14 is the length of "<!doctype html", the longest prefix tested, so "
// <HTML lang=" matches.
bool looksLikeHtml(const std::vector<std::uint8_t>& b) {
    size_t i = 0;
    if (startsWith(b, "\xEF\xBB\xBF"))
        i = 3;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n'))
        ++i;
    std::string head;
    for (size_t j = i; j < b.size() && head.size() < 14; ++j)
        head += static_cast<char>(std::tolower(static_cast<unsigned char>(b[j])));
    return head.starts_with("<!doctype html") || head.starts_with("<html") ||
           head.starts_with("<head") || head.starts_with("<body");
}

// Signature sniffing for the kinds of file the page carries.
std::optional<std::string> sniff(const std::vector<std::uint8_t>& b) {
    // The checks run in this order and the first match wins. A ZIP counts as a Word document only
    // if the text "word/" appears anywhere in its bytes.
    if (startsWith(b, "\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (startsWith(b, "\xFF\xD8\xFF"))
        return "image/jpeg";
    if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a"))
        return "image/gif";
    if (startsWith(b, "RIFF") && startsWith(b, "WEBP", 8))
        return "image/webp";
    if (startsWith(b, "%PDF"))
        return "application/pdf";
    if (startsWith(b, "wOF2") || startsWith(b, "wOFF"))
        return "application/font-woff";
    if (startsWith(b, std::string_view("\x00\x01\x00\x00\x00", 5)) || startsWith(b, "true") ||
        startsWith(b, "OTTO"))
        return "application/font-sfnt";
    if (startsWith(b, "PK\x03\x04")) {
        return containsText(b, "word/")
                   ? "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
                   : "application/zip";
    }
    if (looksLikeHtml(b))
        return "text/html";
    return std::nullopt;
}

std::string byExtension(std::string_view path) {
    // The extension is whatever follows the last dot, compared case-sensitively. An extension
    // outside the table gives "text/html"; only a path with no dot gives
    // "application/octet-stream". Example: "notes.txt" with unrecognised bytes is typed
    // "text/html".
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    std::string ext(path.substr(dot + 1));
    static const std::array<std::pair<std::string_view, std::string_view>, 15> table{{
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"html", "text/html"},
        {"json", "application/json"},
        {"ico", "image/vnd.microsoft.icon"},
        {"csv", "text/csv"},
        {"rtf", "application/rtf"},
        {"mp4", "video/mp4"},
        {"svg", "image/svg+xml"},
        {"bin", "application/octet-stream"},
        {"htm", "text/html"},
    }};
    for (const auto& [e, type] : table) {
        if (e == ext)
            return std::string(type);
    }
    return "text/html";
}

} // namespace

// Drops one trailing slash, percent-decodes, then drops one leading slash; an empty result means
// the root page. Examples: "/" gives "index.html", "/docs/" gives "docs", and "/a%20b.js" gives "a
// b.js".
std::string normalizeAssetPath(std::string_view requestPath) {
    std::string_view p = requestPath;
    if (p.ends_with('/'))
        p.remove_suffix(1);
    std::string decoded = percentDecode(p);
    if (decoded.starts_with('/'))
        decoded.erase(0, 1);
    if (decoded.empty())
        decoded = "index.html";
    return decoded;
}

std::string contentTypeFor(std::string_view path, const std::vector<std::uint8_t>& bytes) {
    // A .svg path is typed by its name alone, before the bytes are examined.
    if (path.ends_with(".svg"))
        return "image/svg+xml";
    if (auto sniffed = sniff(bytes))
        return *sniffed;
    return byExtension(path);
}

std::optional<std::vector<std::uint8_t>> loadAsset(std::span<const config::EmbeddedAsset> assets,
                                                   std::string_view key) {
    const config::EmbeddedAsset* asset = config::findAsset(assets, key);
    if (asset == nullptr)
        return std::nullopt;

    // The handle pairs the decoder state with BrotliDecoderDestroyInstance for every return below.
    // A failed creation reads as a missing asset.
    const Handle<BrotliDecoderState, BrotliDecoderDestroyInstance> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return std::nullopt;
    // The output starts at the compressed size, but at least 64 bytes, and doubles whenever the
    // decoder needs more room. `written` is read back from nextOut after each call, and nextOut is
    // rebuilt from it, because a resize may move the buffer. Any other result, including needing
    // more input once all input is given, returns nullopt, as a missing asset does.
    std::vector<std::uint8_t> out(std::max<size_t>(asset->brotli.size(), 64));
    size_t availableIn = asset->brotli.size();
    const std::uint8_t* nextIn = asset->brotli.data();
    size_t written = 0;
    for (;;) {
        size_t availableOut = out.size() - written;
        std::uint8_t* nextOut = out.data() + written;
        auto result = BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn,
                                                    &availableOut, &nextOut, nullptr);
        written = static_cast<size_t>(nextOut - out.data());
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            out.resize(written);
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        return std::nullopt; // corrupt or truncated data
    }
}

std::string contentSecurityPolicy(const config::Context& context, std::string_view assetKey,
                                  const std::vector<std::string>& scriptHashes) {
    // Each directive becomes its name, its sources separated by spaces, and a ";", with directives
    // joined by one space. Only "script-src" is extended: first with the hashes of the injected
    // page scripts, then with any extra hashes listed for this asset key. Example: script-src with
    // source 'self' and one hash h gives "script-src 'self' h;".
    std::string header;
    for (const auto& directive : context.csp) {
        std::vector<std::string> sources = directive.sources;
        if (directive.name == "script-src") {
            sources.insert(sources.end(), scriptHashes.begin(), scriptHashes.end());
            auto extra = context.extraScriptHashes.find(std::string(assetKey));
            if (extra != context.extraScriptHashes.end())
                sources.insert(sources.end(), extra->second.begin(), extra->second.end());
        }
        if (!header.empty())
            header += " ";
        header += directive.name;
        for (const auto& s : sources)
            header += " " + s;
        header += ";";
    }
    return header;
}

AssetResponse AssetServer::serve(std::string_view requestPath) const {
    const std::string path = normalizeAssetPath(requestPath);
    // The keys are tried in order, so "docs" tries "/docs", "/docs.html", "/docs/index.html" and
    // finally the root page. The root page therefore answers any path that has no asset of its
    // own.
    const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html",
                                                "/" + path + "/index.html", "/index.html"};
    AssetResponse response;
    std::string answeredKey;
    for (const auto& key : candidates) {
        if (auto bytes = loadAsset(m_context.assets, key)) {
            response.body = std::move(*bytes);
            answeredKey = key;
            break;
        }
    }
    // The type comes from the requested path, not from the key that answered. Example: "settings"
    // answered by "/index.html" is typed by sniffing the HTML. If nothing matched, the empty body
    // falls through to byExtension(), which gives "application/octet-stream" for "settings".
    response.contentType = contentTypeFor(path, response.body);
    // A policy is added only when the answering key ends in ".html" and the context has
    // directives; a request nothing answered gets none.
    if (answeredKey.ends_with(".html") && !m_context.csp.empty()) {
        response.headers.emplace_back(
            "Content-Security-Policy",
            contentSecurityPolicy(m_context, answeredKey, m_scriptHashes));
    }
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(config::kOrigin));
    return response;
}

} // namespace quillora::shell
