// The application configuration built into the executable: identity, the one
// window, the content security policy, the page's grants and folder scopes, and
// the table of embedded web assets. Nothing here is read from disk at run time.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::config {

inline constexpr std::string_view kProductName = "Quillora";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kIdentifier = "com.tessmor.quillora";
inline constexpr std::string_view kPackageName = "quillora";
inline constexpr std::string_view kCompanyName = "Tessmor";
inline constexpr std::string_view kDescription = "Personal Invoicing System for CZ/SK markets";

// The page's own origin: every asset and every bridge call lives under it.
inline constexpr std::string_view kScheme = "quillora";
inline constexpr std::string_view kOrigin = "quillora://localhost";

struct WindowConfig {
    std::string label;
    std::string title;
    std::string firstPage; // asset path relative to the origin
    int width = 0;         // inner size, logical pixels
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
};

// One directive of the content security policy and its sources, in order.
struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

// Folder scope of the file-system plugin. Each base folder admits itself and
// everything below it; the base names are resolved by the host at run time.
// Templates is the program's own folder that keeps copies of the Word templates
// the user chose, so that they stay readable after a restart.
enum class ScopeBase { Temp, Desktop, Document, Download, Templates };

struct EmbeddedAsset {
    std::string_view path;                // "/index.html", case-sensitive
    std::span<const std::uint8_t> brotli; // stored compressed
};

struct Context {
    WindowConfig window;
    std::vector<CspDirective> csp;
    // Extra script hashes per HTML path ('sha256-...'), added to script-src.
    std::map<std::string, std::vector<std::string>> extraScriptHashes;
    // Full command strings ("plugin:sql|load") the page in the window may call.
    std::vector<std::string> grantedCommands;
    std::vector<ScopeBase> fsScope;
    std::vector<std::string> openerUrlPatterns; // glob patterns, '*' matches anything
    // The business-register and VAT-number lookup services: the only addresses
    // the lookup plugin fetches.
    std::string registerLookupUrl;
    std::string vatLookupUrl;
    std::span<const EmbeddedAsset> assets;    // sorted by path
    std::span<const std::uint8_t> windowIcon; // PNG, 32 x 32
};

// Builds the whole configuration. Cheap; the host calls it once at start.
Context build_context();

// The two web origins the content security policy admits.
std::string_view productWebOrigin();
std::string_view makerWebOrigin();

// Embedded asset by exact path, or nullptr.
const EmbeddedAsset* findAsset(std::span<const EmbeddedAsset> assets, std::string_view path);

} // namespace quillora::config
