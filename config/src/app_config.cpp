/*
 * Assembles the built-in configuration. build_context copies the generated constants from
 * settings.gen.h and the linked asset table into one Context, adding the window, content security
 * policy and granted commands built here. The origin getters return the same generated origins the
 * policy lists. findAsset searches the assets span by binary search, so that table must stay
 * sorted by path.
 */
#include "quillora/config.h"

#include "settings.gen.h"

#include <algorithm>

namespace quillora::config {

// The table these name must be sorted by path in byte-wise string_view order, because findAsset
// searches it by halving.
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
extern const std::span<const std::uint8_t> kWindowIconPng;

std::string_view productWebOrigin() {
    return kProductWebOrigin;
}
std::string_view makerWebOrigin() {
    return kMakerWebOrigin;
}

namespace {

std::vector<CspDirective> contentSecurityPolicy() {
    // The origins are copied into strings once so that each directive can list them. The product
    // origin is admitted everywhere but frame-src, and the maker origin everywhere but frame-src
    // and connect-src.
    const std::string product{kProductWebOrigin};
    const std::string maker{kMakerWebOrigin};
    return {
        {"default-src", {"'self'", "blob:", "data:", product, maker}},
        {"frame-src", {"'self'", "blob:", "data:", "webkit-pdfjs-viewer:"}},
        {"script-src", {"'self'", "'unsafe-inline'", "'wasm-unsafe-eval'", product, maker}},
        {"style-src", {"'self'", "'unsafe-inline'", product, maker}},
        {"img-src", {"'self'", "blob:", "data:", "https:", product, maker}},
        {"font-src", {"'self'", "data:", product, maker}},
        // The lookups go through the host; the page connects only to itself.
        {"connect-src", {"'self'", product}},
    };
}

// Only the commands the page actually sends. Everything else a plugin offers
// is refused by the bridge before the plugin sees it.
std::vector<std::string> grantedCommands() {
    // Each entry is the whole command string, including any plugin prefix, and the list is kept in
    // byte order.
    return {
        "convert_docx_to_pdf",
        "plugin:dialog|confirm",
        "plugin:dialog|message",
        "plugin:dialog|open",
        "plugin:dialog|save",
        "plugin:documents|extract_isdoc_from_pdf",
        "plugin:documents|generate_isdoc",
        "plugin:documents|generate_markdown",
        "plugin:documents|read_isdoc",
        "plugin:documents|render_docx",
        "plugin:documents|render_pdf",
        "plugin:fs|read_file",
        "plugin:fs|remove",
        "plugin:fs|save_download",
        "plugin:fs|write_file",
        "plugin:lookup|fetch",
        "plugin:opener|open_url",
        "plugin:path|resolve_directory",
        "plugin:sql|close",
        "plugin:sql|execute",
        "plugin:sql|load",
        "plugin:sql|select",
        "plugin:window|set_language",
    };
}

} // namespace

Context build_context() {
    Context c;
    c.window = WindowConfig{
        .label = "main",
        .title = "Quillora.KEL - Invoicing System",
        .firstPage = "index.html",
        .width = 1200,
        .height = 900,
        .minWidth = 320,
        .minHeight = 568,
    };
    c.csp = contentSecurityPolicy();
    // The index page is listed with no hashes, so it adds nothing to script-src.
    c.extraScriptHashes = {{"/index.html", {}}};
    c.grantedCommands = grantedCommands();
    c.fsScope = {ScopeBase::Temp, ScopeBase::Desktop, ScopeBase::Document, ScopeBase::Download,
                 ScopeBase::Templates};
    c.openerUrlPatterns = {"mailto:*", "tel:*", "http://*", "https://*"};
    c.registerLookupUrl = std::string(kRegisterLookupUrl);
    c.vatLookupUrl = std::string(kVatLookupUrl);
    c.assets = {kEmbeddedAssets, kEmbeddedAssetCount};
    c.windowIcon = kWindowIconPng;
    return c;
}

const EmbeddedAsset* findAsset(std::span<const EmbeddedAsset> assets, std::string_view path) {
    // Finds the first entry whose path is not less than the wanted one. A search for "/index.htm"
    // can land on "/index.html", which the equality check below rejects, giving nullptr.
    auto it =
        std::lower_bound(assets.begin(), assets.end(), path,
                         [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    if (it == assets.end() || it->path != path)
        return nullptr;
    return &*it;
}

} // namespace quillora::config
