// The documents plugin's work on the page's records: the payment QR picture and the
// PDF invoice in a layout with its QR picture (render_pdf), through the same engine calls, with
// the embedded font and the QR frame pictures of web/public read once.
//
// Input: the first byte picks the layout (bits 0-1: classic, modern, compact, an unknown name),
// the label language (bits 2-4: "", "sk", "cz", "en", "de", the rest "") and the QR kind drawn
// (bits 5-6: the three kinds, or the company's own); the remaining bytes are the
// invoice record as JSON, a NUL byte, then the company record as JSON. Records that are not JSON
// objects are left out, as the bridge refuses them.
#include "quillora/layouts/invoice_pdf.h"
#include "quillora/qr/payment_qr.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef QUILLORA_PUBLIC_DIR
#define QUILLORA_PUBLIC_DIR ""
#endif

using namespace quillora;
using nlohmann::json;

namespace {

// The page's public folder: given at build time, else beside this file's folder.
std::filesystem::path publicDir() {
    const std::filesystem::path given = QUILLORA_PUBLIC_DIR;
    if (!given.empty())
        return given;
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "web" / "public";
}

std::vector<std::uint8_t> readOrDie(const std::string& name) {
    std::ifstream in(publicDir() / name, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s from %s\n", name.c_str(), publicDir().c_str());
        std::abort();
    }
    return bytes;
}

struct QrKind {
    std::string_view kind;
    qr::FramePicture frame;
    Result<qr::Png> (*build)(const qr::PaymentInvoice&, const qr::PaymentCompany&,
                             const qr::FramePicture&);
};

struct Assets {
    pdf::Font font;
    std::vector<QrKind> kinds;
};

qr::FramePicture frameOrDie(const std::string& name) {
    auto frame = qr::decodeFramePicture(readOrDie(name));
    if (!frame) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), frame.error().describe().c_str());
        std::abort();
    }
    return std::move(frame).value();
}

const Assets& assets() {
    static const Assets loaded = [] {
        auto font = pdf::Font::load(readOrDie("IBMPlexSans-VariableFont_wdth,wght.ttf"));
        if (!font) {
            std::fprintf(stderr, "font: %s\n", font.error().describe().c_str());
            std::abort();
        }
        return Assets{
            std::move(font).value(),
            {{qr::kPayBySquare, frameOrDie("paybysquareframe.png"), qr::generatePayBySquareQr},
             {qr::kQrPlatba, frameOrDie("qrplatba.png"), qr::generateQrPlatba},
             {qr::kEpcQr, frameOrDie("qrpayment.png"), qr::generateEpcQr}}};
    }();
    return loaded;
}

const QrKind* kindOf(std::string_view kind) {
    for (const QrKind& k : assets().kinds) {
        if (k.kind == kind)
            return &k;
    }
    return nullptr;
}

// A failure must say something the user can read.
void checkFailure(const Error& error) {
    if (error.message.empty())
        std::abort();
}

void paymentQr(const InvoiceRecord& invoice, const CompanyRecord& company, std::string_view kind) {
    const QrKind* known = kindOf(kind);
    if (known == nullptr)
        return;
    const auto png = qr::paymentQrPng(invoice, company, kind, known->frame);
    if (!png)
        return checkFailure(png.error());
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.value().size() < sizeof kSignature ||
        !std::equal(std::begin(kSignature), std::end(kSignature), png.value().begin()))
        std::abort();
}

void renderPdf(const InvoiceRecord& invoice, const CompanyRecord& company, std::string_view layout,
               std::string_view language) {
    std::optional<qr::Png> picture;
    if (const QrKind* kind = kindOf(qr::qrCodeTypeForCompany(company))) {
        const auto inv = qr::paymentInvoiceFromRecord(invoice);
        const auto co = qr::paymentCompanyFromRecord(company);
        if (inv && co) {
            auto png = kind->build(inv.value(), co.value(), kind->frame);
            if (png)
                picture = std::move(png).value();
            else
                checkFailure(png.error());
        }
    }
    const auto pdf = layouts::renderInvoicePdf(invoice, company, layout, std::move(picture),
                                               language, assets().font);
    if (!pdf)
        return checkFailure(pdf.error());
    const std::string_view head(reinterpret_cast<const char*>(pdf.value().data()),
                                std::min<std::size_t>(pdf.value().size(), 5));
    if (head != "%PDF-")
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    static constexpr std::string_view kLayouts[] = {"classic", "modern", "compact", "fancy"};
    static constexpr std::string_view kLanguages[] = {"", "sk", "cz", "en", "de", "", "", ""};
    static constexpr std::string_view kKinds[] = {qr::kPayBySquare, qr::kQrPlatba, qr::kEpcQr, ""};
    const std::uint8_t choice = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    if (split == std::string_view::npos)
        return 0;
    const json invoiceJson = json::parse(rest.substr(0, split), nullptr, false);
    const json companyJson = json::parse(rest.substr(split + 1), nullptr, false);
    if (!invoiceJson.is_object() || !companyJson.is_object())
        return 0;
    const InvoiceRecord invoice = parseInvoiceRecord(invoiceJson);
    const CompanyRecord company = parseCompanyRecord(companyJson);

    std::string_view kind = kKinds[(choice >> 5) & 3];
    std::string companyKind;
    if (kind.empty()) {
        companyKind = qr::qrCodeTypeForCompany(company);
        kind = companyKind;
    }
    paymentQr(invoice, company, kind);
    renderPdf(invoice, company, kLayouts[choice & 3], kLanguages[(choice >> 2) & 7]);
    return 0;
}
