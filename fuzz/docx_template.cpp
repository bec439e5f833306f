// The Word template engine on untrusted templates: the ZIP reader with its limits, the check and
// scan of each XML part, the tags, the sections and their placing, and the filling; and the same
// package cleaned for conversion (its relationships, and SVG wherever it hides).
//
// Input: one byte that chooses how the rest is read, then the rest. An even byte makes the rest
// the main document part (word/document.xml) of an otherwise sound package, so that mutations
// reach the XML and the tags instead of dying in the ZIP reader (a part that holds "<svg" is
// cleaned as an SVG picture); an odd byte hands the rest over as the whole template file.
#include "package.h"
#include "quillora/docx/conversion.h"
#include "quillora/docx/invoice_docx.h"
#include "quillora/docx/template.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

using namespace quillora;

namespace {

const char* const kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)"
    R"(</Types>)";

const char* const kFooter =
    R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:p><w:r><w:t>{status} {%qr_code}</w:t></w:r></w:p></w:ftr>)";

const nlohmann::json& data() {
    static const nlohmann::json d = [] {
        nlohmann::json invoice = {
            {"invoice_number", "FA-1"},
            {"issue_date", "2025-03-07"},
            {"notes", "two\nlines"},
            {"items",
             nlohmann::json::array(
                 {{{"description", "a\nb"}, {"quantity", 2}, {"unit_price", 1.5}, {"vat_rate", 23}},
                  {{"description", "c"}, {"quantity", 1}, {"unit_price", 0.1}, {"vat_rate", 5}}})}};
        return docx::docxTemplateData(
            parseInvoiceRecord(invoice), parseCompanyRecord({{"name", "F & S"}}),
            std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    }();
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(bytes + 1, size - 1);
    docx::FillLimits limits;
    limits.maxEntryBytes = 4u << 20;
    limits.maxPackageBytes = 8u << 20;
    limits.maxFilledBytes = 8u << 20;
    std::vector<std::uint8_t> package(rest.begin(), rest.end());
    if (bytes[0] % 2 == 0) {
        auto zip = docx::detail::writeStoredPackage(
            {{"[Content_Types].xml", kContentTypes},
             {"word/document.xml", std::string(rest.begin(), rest.end())},
             {"word/footer1.xml", kFooter}});
        if (!zip)
            std::abort();
        package = std::move(zip).value();
    }
    const auto out = docx::fillTemplate(package, data(), limits);
    // Every failure must be one that can be told to the user.
    if (!out && out.error().message.empty())
        std::abort();

    // A cleaned package has nothing left to clean: cleaning it again changes no byte. Inflated
    // pictures are written uncompressed, so the second reading gets room for them.
    const auto cleaned = docx::prepareForConversion(package, limits);
    if (!cleaned) {
        if (cleaned.error().message.empty())
            std::abort();
        return 0;
    }
    docx::FillLimits roomy = limits;
    roomy.maxEntryBytes *= 4;
    roomy.maxPackageBytes *= 4;
    const auto again = docx::prepareForConversion(cleaned.value(), roomy);
    if (!again || again.value() != cleaned.value())
        std::abort();
    return 0;
}
