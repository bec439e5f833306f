#include "plugins/documents/documents.h"

#include "quillora/qr/payment_qr.h"
#include "shell/args.h"
#include "shell/asset_server.h"

#include <memory>

namespace quillora::plugins {

namespace {

using nlohmann::json;

// The frame picture of each QR kind; an unknown kind has none.
std::string_view framePath(std::string_view kind) {
    if (kind == qr::kPayBySquare) return "/paybysquareframe.png";
    if (kind == qr::kQrPlatba) return "/qrplatba.png";
    if (kind == qr::kEpcQr) return "/qrpayment.png";
    return {};
}

const json& requireObject(const json& args, std::string_view key, std::string_view command) {
    const json& value = shell::requireValue(args, key, command);
    if (!value.is_object()) {
        throw shell::ArgError("invalid args `" + std::string(key) + "` for command `" +
                              std::string(command) + "`: invalid type: " +
                              shell::describeJsonValue(value) + ", expected a map");
    }
    return value;
}

} // namespace

void DocumentsPlugin::initialise(const config::Context& context, shell::Executor& executor) {
    m_executor = &executor;
    for (std::string_view path : {"/paybysquareframe.png", "/qrplatba.png", "/qrpayment.png"}) {
        if (auto bytes = shell::loadAsset(context.assets, path)) m_assets.emplace(path, std::move(*bytes));
    }
}

bool DocumentsPlugin::handle(shell::Invocation& inv) {
    if (inv.command == "payment_qr") {
        paymentQr(inv);
        return true;
    }
    return false;
}

void DocumentsPlugin::paymentQr(shell::Invocation& inv) {
    auto invoice = std::make_shared<json>(requireObject(inv.args, "invoice", inv.command));
    auto company = std::make_shared<json>(requireObject(inv.args, "company", inv.command));
    const std::string kind = shell::requireString(inv.args, "kind", inv.command);
    std::span<const std::uint8_t> frame;
    if (auto it = m_assets.find(framePath(kind)); it != m_assets.end()) frame = it->second;
    auto responder = std::make_shared<shell::Responder>(std::move(inv.responder));
    auto job = [invoice, company, kind, frame, responder] {
        auto result = qr::paymentQrDataUrl(*invoice, *company, kind, frame);
        if (result) responder->resolve(result.value());
        else responder->reject(result.failure().message);
    };
    if (m_executor) m_executor->runInBackground(std::move(job));
    else job();
}

} // namespace quillora::plugins
