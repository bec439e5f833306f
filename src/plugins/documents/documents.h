#pragma once

#include "quillora/pdf/font.h"
#include "shell/invocation.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillora::qr {
struct FramePicture;
}

namespace quillora::plugins {

// The document engine as the page reaches it: payment QR pictures and the
// invoice documents, made from the records as the page holds them. Both
// commands run in the background.
class DocumentsPlugin final : public shell::Plugin {
public:
    std::string name() const override { return "documents"; }
    void initialise(const config::Context& context) override;
    shell::CommandTable commands() override;

private:
    void paymentQr(shell::Invocation& invocation) const;
    void renderPdf(shell::Invocation& invocation) const;

    // The QR frame pictures, by asset path, loaded and decoded once; a frame that is missing or
    // unreadable is empty, so that its pictures fail as they would with its bytes.
    std::map<std::string, std::shared_ptr<const qr::FramePicture>, std::less<>> m_frames;
    // The embedded invoice font, parsed once and shared by every rendering; when it cannot be
    // loaded, m_fontError says why and every rendering fails with it.
    std::optional<pdf::Font> m_font;
    std::string m_fontError;
};

} // namespace quillora::plugins
