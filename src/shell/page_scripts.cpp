/*
 * Hands out the bridge script text, and turns any script text into the quoted 'sha256-<base64>'
 * token that a content security policy uses to allow an inline script.
 */
#include "shell/page_scripts.h"

#include "quillora/common/glib_handle.h"

#include <glib.h>

namespace quillora::shell {

extern const std::string_view kBridgeScript;

std::string_view bridgeScript() {
    return kBridgeScript;
}

std::string scriptHash(std::string_view script) {
    const Handle<GChecksum, g_checksum_free> sum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(script.data()),
                      static_cast<gssize>(script.size()));
    // A SHA-256 digest is 32 bytes, so this buffer fits it; len goes in as the room and comes back
    // as the number of bytes written.
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum.get(), digest, &len);
    const GCharPtr b64(g_base64_encode(digest, len));
    return "'sha256-" + std::string(b64.get()) + "'";
}

} // namespace quillora::shell
