#include "plugins/documents/documents.h"

#include "quillora/common/base64.h"
#include "quillora/layouts/invoice_pdf.h"
#include "quillora/qr/payment_qr.h"
#include "shell/args.h"
#include "shell/asset_server.h"

#include <memory>
#include <optional>

namespace quillora::plugins {

namespace {

using nlohmann::json;

// The frame picture of each QR kind; an unknown kind has none.
std::string_view framePath(std::string_view kind) {
    if (kind == qr::kPayBySquare)
        return "/paybysquareframe.png";
    if (kind == qr::kQrPlatba)
        return "/qrplatba.png";
    if (kind == qr::kEpcQr)
        return "/qrpayment.png";
    return {};
}

const json& requireObject(const json& args, std::string_view key, std::string_view command) {
    const json& value = shell::requireValue(args, key, command);
    if (!value.is_object()) {
        throw shell::ArgError(
            "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
            "`: invalid type: " + shell::describeJsonValue(value) + ", expected a map");
    }
    return value;
}

constexpr std::string_view kFontAsset = "/IBMPlexSans-VariableFont_wdth,wght.ttf";
constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

shell::ArgError invalidArg(std::string_view key, std::string_view command, std::string_view why) {
    return shell::ArgError("invalid args `" + std::string(key) + "` for command `" +
                           std::string(command) + "`: " + std::string(why));
}

// The PNG bytes of the page's QR picture: a "data:image/png;base64,..." text, or null/absent
// for none.
std::optional<std::vector<std::uint8_t>> qrPicture(const json& args, std::string_view command) {
    const auto it = args.find("qrCode");
    if (it == args.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        throw invalidArg("qrCode", command,
                         "invalid type: " + shell::describeJsonValue(*it) +
                             ", expected a PNG data URL or null");
    }
    const std::string& url = it->get_ref<const std::string&>();
    if (url.rfind(kPngDataUrlPrefix, 0) != 0)
        throw invalidArg("qrCode", command, "expected a data:image/png;base64 URL");
    auto bytes = decodeBase64(std::string_view(url).substr(kPngDataUrlPrefix.size()));
    if (!bytes)
        throw invalidArg("qrCode", command, "the data URL is not valid base64");
    return bytes;
}

// The host name of the product's web origin ("https://quillora.app" gives "quillora.app").
std::string productHost() {
    std::string_view origin = config::productWebOrigin();
    if (const auto scheme = origin.find("://"); scheme != std::string_view::npos)
        origin.remove_prefix(scheme + 3);
    while (!origin.empty() && origin.back() == '/')
        origin.remove_suffix(1);
    return origin.empty() ? std::string(layouts::kDefaultProductHost) : std::string(origin);
}

} // namespace

void DocumentsPlugin::initialise(const config::Context& context, shell::Executor& executor) {
    m_executor = &executor;
    for (std::string_view path : {"/paybysquareframe.png", "/qrplatba.png", "/qrpayment.png"}) {
        auto frame = std::make_shared<qr::FramePicture>();
        if (auto bytes = shell::loadAsset(context.assets, path)) {
            if (auto decoded = qr::decodeFramePicture(*bytes))
                *frame = std::move(decoded).value();
        }
        m_frames.emplace(path, std::move(frame));
    }
    if (auto ttf = shell::loadAsset(context.assets, kFontAsset)) {
        auto font = pdf::Font::load(*ttf);
        if (font)
            m_font = std::move(font).value();
        else
            m_fontError = "the PDF font cannot be read: " + font.error().message;
    } else {
        m_fontError = "the PDF font " + std::string(kFontAsset) + " is not among the assets";
    }
}

bool DocumentsPlugin::handle(shell::Invocation& inv) {
    if (inv.command == "payment_qr") {
        paymentQr(inv);
        return true;
    }
    if (inv.command == "render_pdf") {
        renderPdf(inv);
        return true;
    }
    return false;
}

void DocumentsPlugin::paymentQr(shell::Invocation& inv) {
    auto invoice = std::make_shared<json>(requireObject(inv.args, "invoice", inv.command));
    auto company = std::make_shared<json>(requireObject(inv.args, "company", inv.command));
    const std::string kind = shell::requireString(inv.args, "kind", inv.command);
    std::shared_ptr<const qr::FramePicture> frame;
    if (auto it = m_frames.find(framePath(kind)); it != m_frames.end())
        frame = it->second;
    else
        frame = std::make_shared<const qr::FramePicture>();
    auto responder = std::make_shared<shell::Responder>(std::move(inv.responder));
    auto job = [invoice, company, kind, frame, responder] {
        auto result = qr::paymentQrDataUrl(*invoice, *company, kind, *frame);
        if (result)
            responder->resolve(result.value());
        else
            responder->reject(result.error().message);
    };
    if (m_executor)
        m_executor->runInBackground(std::move(job));
    else
        job();
}

void DocumentsPlugin::renderPdf(shell::Invocation& inv) {
    auto invoice = std::make_shared<json>(requireObject(inv.args, "invoice", inv.command));
    auto company = std::make_shared<json>(requireObject(inv.args, "company", inv.command));
    // Anything but "modern" and "compact" is the classic layout, a missing or odd value too.
    std::string layout;
    if (const auto it = inv.args.find("layout"); it != inv.args.end() && it->is_string())
        layout = it->get<std::string>();
    auto qr = std::make_shared<std::optional<std::vector<std::uint8_t>>>(
        qrPicture(inv.args, inv.command));
    const std::string language =
        shell::optionalString(inv.args, "language", inv.command).value_or("");
    auto responder = std::make_shared<shell::Responder>(std::move(inv.responder));
    auto job = [invoice, company, layout, qr, language, responder, font = m_font,
                fontError = m_fontError] {
        if (!font) {
            responder->reject("Cannot render the PDF: " + fontError);
            return;
        }
        try {
            auto pdf = layouts::renderInvoicePdf(*invoice, *company, layout, std::move(*qr),
                                                 language, *font, productHost());
            if (pdf)
                responder->resolveBytes(std::move(pdf).value());
            else
                responder->reject("Cannot render the PDF: " + pdf.error().message);
        } catch (const std::exception& e) {
            responder->reject(std::string("Cannot render the PDF: ") + e.what());
        }
    };
    if (m_executor)
        m_executor->runInBackground(std::move(job));
    else
        job();
}

} // namespace quillora::plugins
