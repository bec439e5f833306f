#pragma once

#include "quillora/pdf/font.h"
#include "shell/invocation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillora::qr {
struct FramePicture;
}

namespace quillora::plugins {

// The document engine as the page reaches it: payment QR pictures and the
// invoice documents, made from the records as the page holds them.
class DocumentsPlugin final : public shell::Plugin {
public:
    std::string name() const override { return "documents"; }
    void initialise(const config::Context& context, shell::Executor& executor) override;
    bool handle(shell::Invocation& invocation) override;

private:
    void paymentQr(shell::Invocation& invocation);
    void renderPdf(shell::Invocation& invocation);

    shell::Executor* m_executor = nullptr;
    // The QR frame pictures, by asset path, loaded and decoded once; a frame that is missing or
    // unreadable is empty, so that its pictures fail as they would with its bytes.
    std::map<std::string, std::shared_ptr<const qr::FramePicture>, std::less<>> m_frames;
    // The embedded invoice font, parsed once and shared by every rendering; when it cannot be
    // loaded, m_fontError says why and every rendering fails with it.
    std::optional<pdf::Font> m_font;
    std::string m_fontError;
};

} // namespace quillora::plugins
