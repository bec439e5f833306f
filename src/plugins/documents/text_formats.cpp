/*
 * Command handlers that turn the page's invoice and company records into ISDOC XML or Markdown
 * text, and read ISDOC back from XML text or from a PDF's bytes. Each generator parses both
 * records from the invocation's arguments, calls the format library, and either returns that
 * library's error unchanged or wraps the text in a JSON answer. Both readers check the input's
 * size against isdoc::kMaxInputBytes before any parsing.
 */
#include "plugins/documents/text_formats.h"

#include "quillora/isdoc/isdoc.h"
#include "quillora/markdown/markdown.h"
#include "shell/args.h"
#include "shell/json_text.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace quillora::plugins {

namespace {

using nlohmann::json;

// Shared by readIsdoc and extractIsdocFromPdf for input over isdoc::kMaxInputBytes.
constexpr std::string_view kTooLarge = "The selected file is larger than 50 MiB.";

// Today's date in UTC, "YYYY-MM-DD": the issue date of a document that has none.
std::string todayUtc() {
    const std::chrono::year_month_day day{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    // Ten characters plus the terminator fit; %04d pads a short year, so year 5 prints as 0005.
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text.data();
}

} // namespace

shell::CommandResult generateIsdoc(shell::Invocation& inv) {
    const InvoiceRecord invoice =
        parseInvoiceRecord(shell::requireObject(inv.args, "invoice", inv.command));
    const CompanyRecord company =
        parseCompanyRecord(shell::requireObject(inv.args, "company", inv.command));
    auto xml = isdoc::generateIsdocXml(invoice, company);
    if (!xml)
        return xml.error();
    return shell::Answer::json(std::move(xml).value());
}

shell::CommandResult generateMarkdown(shell::Invocation& inv) {
    const InvoiceRecord invoice =
        parseInvoiceRecord(shell::requireObject(inv.args, "invoice", inv.command));
    const CompanyRecord company =
        parseCompanyRecord(shell::requireObject(inv.args, "company", inv.command));
    const auto text = markdown::generateMarkdown(invoice, company);
    if (!text)
        return text.error();
    return shell::Answer::json(text.value());
}

shell::CommandResult readIsdoc(shell::Invocation& inv) {
    const std::string xml = shell::requireString(inv.args, "xml", inv.command);
    // Checked before parsing, so oversized text never reaches the parser.
    if (xml.size() > isdoc::kMaxInputBytes)
        return Error{std::string(kTooLarge)};
    auto invoice = isdoc::parseIsdocInvoice(xml, todayUtc());
    if (!invoice)
        return invoice.error();
    // The metadata is serialised to a string, so the answer carries JSON text nested inside JSON.
    const std::string metadata = shell::dumpJson(isdoc::extractIsdocMetadata(xml));
    return shell::Answer::json(
        json{{"invoice", std::move(invoice).value()}, {"metadata", metadata}});
}

shell::CommandResult extractIsdocFromPdf(shell::Invocation& inv, const PdfReader& reader) {
    // The PDF comes as the raw request body, not as an argument.
    if (!inv.rawBody)
        return Error{"extract_isdoc_from_pdf takes the PDF's bytes as the body"};
    if (inv.body.size() > isdoc::kMaxInputBytes)
        return Error{std::string(kTooLarge)};
    const auto xml = readIsdocFromPdf(reader, inv.body);
    if (!xml)
        return xml.error();
    return shell::Answer::json(xml.value());
}

} // namespace quillora::plugins
