/*
 * Builds invoice PDFs and Word documents for the page and lists the plugin's command table, every
 * command on a worker. initialise loads the assets once: one QR frame picture per row of kQrKinds,
 * the PDF font and the default Word template. It must run before any rendering, because renderPdf
 * and renderDocx look their frame up in m_frames and dereference the entry without checking it.
 * Each rendering parses the invoice and company records, takes the QR kind from the company, adds
 * the picture or puts its failure into the metadata, and hands everything to the PDF layout or the
 * DOCX builder.
 */
#include "plugins/documents/documents.h"

#include "plugins/documents/text_formats.h"
#include "quillora/docx/invoice_docx.h"
#include "quillora/layouts/invoice_pdf.h"
#include "quillora/qr/payment_qr.h"
#include "shell/args.h"
#include "shell/asset_server.h"

#include <memory>
#include <optional>

namespace quillora::plugins {

namespace {

using nlohmann::json;

constexpr std::string_view kFontAsset = "/IBMPlexSans-VariableFont_wdth,wght.ttf";
constexpr std::string_view kDocxTemplateAsset = "/invtemplate.dotx";

// A payment QR kind: its frame picture and its builder with the builder's failure text.
struct QrKind {
    std::string_view kind;
    std::string_view frame;
    Result<qr::Png> (*build)(const qr::PaymentInvoice&, const qr::PaymentCompany&,
                             const qr::FramePicture&);
    std::string_view failure;
};

// Each row ties a kind to its frame asset, its builder and that builder's failure text; initialise
// stores one frame per row, so every kind qrKind returns has its entry in m_frames.
constexpr QrKind kQrKinds[] = {
    {qr::kPayBySquare, "/paybysquareframe.png", qr::generatePayBySquareQr, qr::kPayBySquareFailed},
    {qr::kQrPlatba, "/qrplatba.png", qr::generateQrPlatba, qr::kQrPlatbaFailed},
    {qr::kEpcQr, "/qrpayment.png", qr::generateEpcQr, qr::kEpcQrFailed},
};

// A linear scan over the rows; any other kind, such as "swiss-qr", gives nullptr, which the
// renderings treat as no picture and no failure.
const QrKind* qrKind(std::string_view kind) {
    for (const auto& k : kQrKinds) {
        if (k.kind == kind)
            return &k;
    }
    return nullptr;
}

// The framed QR picture of `kind` for the records; failures carry the builder's failure text.
Result<qr::Png> framedQr(const QrKind& kind, const InvoiceRecord& invoice,
                         const CompanyRecord& company, const qr::FramePicture& frame) {
    // The records are converted before the builder runs; a conversion failure is reported under
    // the kind's own failure text with the converter's cause, so the page gets one message per
    // kind whichever step failed.
    const auto inv = qr::paymentInvoiceFromRecord(invoice);
    if (!inv)
        return Error{std::string(kind.failure), inv.error().cause};
    const auto co = qr::paymentCompanyFromRecord(company);
    if (!co)
        return Error{std::string(kind.failure), co.error().cause};
    return kind.build(inv.value(), co.value(), frame);
}

// The metadata of a document made without its QR picture: the builder's failure text, and its
// cause when it gives one (the page tells an invoice with nothing to pay by it).
json qrFailureMeta(const Error& error) {
    json meta = {{"qrFailure", error.message}};
    // The cause key is left out, rather than sent empty, when the error gives none.
    if (!error.cause.empty())
        meta["qrFailureCause"] = error.cause;
    return meta;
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

void DocumentsPlugin::initialise(const config::Context& context) {
    for (const auto& kind : kQrKinds) {
        // The frame starts empty and is stored even when the asset is missing or does not decode,
        // so the later unchecked lookups always find an entry.
        auto frame = std::make_shared<qr::FramePicture>();
        if (auto bytes = shell::loadAsset(context.assets, kind.frame)) {
            if (auto decoded = qr::decodeFramePicture(*bytes))
                *frame = std::move(decoded).value();
        }
        m_frames.emplace(kind.frame, std::move(frame));
    }
    // A font that is missing or unreadable does not stop initialisation: the reason is kept and
    // every renderPdf returns it, while renderDocx, which needs no font, still works.
    if (auto ttf = shell::loadAsset(context.assets, kFontAsset)) {
        auto font = pdf::Font::load(*ttf);
        if (font)
            m_font = std::move(font).value();
        else
            m_fontError = "the PDF font cannot be read: " + font.error().message;
    } else {
        m_fontError = "the PDF font " + std::string(kFontAsset) + " is not among the assets";
    }
    if (auto dotx = shell::loadAsset(context.assets, kDocxTemplateAsset))
        m_defaultTemplate = std::move(*dotx);
}

shell::CommandTable DocumentsPlugin::commands() {
    constexpr auto worker = shell::RunsOn::Worker;
    // The reader is fixed when the table is made: the one given to the constructor, else one with
    // the found program and PdfReader's default limits, copied into the command.
    PdfReader reader = m_reader ? *m_reader : PdfReader{findPdfReader()};
    // The render commands capture `this`, so the plugin has to outlive its table; the text-format
    // commands are free functions.
    return {
        {"render_pdf", [this](shell::Invocation& inv) { return renderPdf(inv); }, worker},
        {"render_docx", [this](shell::Invocation& inv) { return renderDocx(inv); }, worker},
        {"generate_isdoc", generateIsdoc, worker},
        {"generate_markdown", generateMarkdown, worker},
        {"read_isdoc", readIsdoc, worker},
        {"extract_isdoc_from_pdf",
         [reader = std::move(reader)](shell::Invocation& inv) {
             return extractIsdocFromPdf(inv, reader);
         },
         worker},
    };
}

shell::CommandResult DocumentsPlugin::renderPdf(shell::Invocation& inv) const {
    const InvoiceRecord invoice =
        parseInvoiceRecord(shell::requireObject(inv.args, "invoice", inv.command));
    const CompanyRecord company =
        parseCompanyRecord(shell::requireObject(inv.args, "company", inv.command));
    // Anything but "modern" and "compact" is the classic layout, a missing or odd value too.
    std::string layout;
    // A layout that is not a string becomes empty without an error, unlike a non-string language,
    // which optionalString refuses.
    if (const auto it = inv.args.find("layout"); it != inv.args.end() && it->is_string())
        layout = it->get<std::string>();
    const std::string language =
        shell::optionalString(inv.args, "language", inv.command).value_or("");
    // The font is checked after the arguments, so bad records are reported ahead of a missing
    // font.
    if (!m_font)
        return Error{"Cannot render the PDF: " + m_fontError};

    json meta = json::object();
    // The PDF takes the picture as a drawing: vectors, with no PNG made and decoded again.
    std::shared_ptr<const pdf::Drawing> picture;
    if (const QrKind* kind = qrKind(qr::qrCodeTypeForCompany(company))) {
        auto drawing =
            qr::paymentQrDrawing(invoice, company, kind->kind, *m_frames.find(kind->frame)->second);
        if (drawing)
            picture = std::make_shared<const pdf::Drawing>(std::move(drawing).value());
        else
            meta = qrFailureMeta(drawing.error());
    }
    // `picture` is null when the company's kind is unknown or its drawing failed, and the PDF is
    // then made without it.
    auto pdf = layouts::renderInvoicePdf(invoice, company, layout, std::move(picture), language,
                                         *m_font, productHost());
    if (!pdf) {
        // Only the message gets the prefix; the cause is kept as it was.
        Error error = pdf.error();
        error.message = "Cannot render the PDF: " + error.message;
        return error;
    }
    return shell::Answer::bytes(std::move(pdf).value(), meta);
}

shell::CommandResult DocumentsPlugin::renderDocx(shell::Invocation& inv) const {
    // The company's own template is the body's bytes, its records then the JSON ahead of them.
    const json& args = inv.args;
    const InvoiceRecord invoice =
        parseInvoiceRecord(shell::requireObject(args, "invoice", inv.command));
    const CompanyRecord company =
        parseCompanyRecord(shell::requireObject(args, "company", inv.command));
    // With a raw body the template comes in the request, so a missing default template only
    // matters when there is none.
    if (!inv.rawBody && m_defaultTemplate.empty()) {
        return Error{"Failed to load default template: " + std::string(kDocxTemplateAsset) +
                     " is not among the assets"};
    }

    json meta = json::object();
    std::optional<qr::Png> picture;
    if (const QrKind* kind = qrKind(qr::qrCodeTypeForCompany(company))) {
        auto png = framedQr(*kind, invoice, company, *m_frames.find(kind->frame)->second);
        if (png)
            picture = std::move(png).value();
        else
            meta = qrFailureMeta(png.error());
    }
    auto docx = docx::generateDocx(inv.rawBody ? inv.body : m_defaultTemplate, invoice, company,
                                   std::move(picture));
    // The builder's errors go back unchanged, without a prefix.
    if (!docx)
        return docx.error();
    return shell::Answer::bytes(std::move(docx).value(), meta);
}

} // namespace quillora::plugins
