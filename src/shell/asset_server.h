// Answers the web view's requests for the page's own files from the embedded
// asset table. Every request is answered (status 200): a path that names no
// asset falls back to the page itself.
#pragma once

#include "quillora/config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillora::shell {

struct AssetResponse {
    int status = 200;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// The request path as the table sees it: one trailing "/" removed, percent
// escapes decoded, one leading "/" removed; empty becomes "index.html".
std::string normalizeAssetPath(std::string_view requestPath);

// Content type from the bytes' signature, else from the path's extension.
std::string contentTypeFor(std::string_view path, const std::vector<std::uint8_t>& bytes);

// Decompressed bytes of the asset, or nothing when missing or undecodable.
std::optional<std::vector<std::uint8_t>> loadAsset(std::span<const config::EmbeddedAsset> assets,
                                                   std::string_view key);

// The Content-Security-Policy header value for an HTML asset.
std::string contentSecurityPolicy(const config::Context& context, std::string_view assetKey,
                                  const std::vector<std::string>& scriptHashes);

class AssetServer {
public:
    AssetServer(const config::Context& context, std::vector<std::string> scriptHashes)
        : m_context(context), m_scriptHashes(std::move(scriptHashes)) {}

    AssetResponse serve(std::string_view requestPath) const;

private:
    const config::Context& m_context;
    std::vector<std::string> m_scriptHashes;
};

} // namespace quillora::shell
