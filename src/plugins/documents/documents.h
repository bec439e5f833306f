#pragma once

#include "plugins/documents/pdf_reader.h"
#include "quillora/pdf/font.h"
#include "shell/invocation.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillora::qr {
struct FramePicture;
}

namespace quillora::plugins {

// The document engine as the page reaches it, made from the records as the
// page holds them (the invoice with its items and client, the company):
//   render_pdf {invoice, company, layout?, language?}
//                                            -> the PDF bytes with the metadata
//                                               {} or {"qrFailure": text,
//                                               "qrFailureCause"?: cause}
//   render_docx {invoice, company}           -> the invoice filled into the default
//                                               Word template /invtemplate.dotx as
//                                               DOCX bytes with the same metadata
//   render_docx body = {invoice, company} as JSON, then the company's template
//               (the X-Quillora-Args-Length header gives the JSON's length)
//                                            -> the same, filled into that template,
//                                               or the template's error text
// render_pdf and render_docx draw the payment QR picture of the company's kind itself; when
// that builder fails the document is made without it, `qrFailure` holds the
// builder's failure text and `qrFailureCause` its cause (when it gives one; qr::kNothingToPay
// for an invoice with nothing left to pay), for the page's notification. An unknown kind gives
// no picture and no failure. The plugin's table also holds the text-format commands of
// text_formats.h (generate_isdoc, generate_markdown, read_isdoc, extract_isdoc_from_pdf).
// Every command runs on a worker.
class DocumentsPlugin final : public shell::Plugin {
public:
    // extract_isdoc_from_pdf reads PDFs with `reader`; without one, with the
    // quillora-pdf-reader that findPdfReader() finds when the table is made.
    explicit DocumentsPlugin(std::optional<PdfReader> reader = std::nullopt)
        : m_reader(std::move(reader)) {}

    std::string name() const override { return "documents"; }
    void initialise(const config::Context& context) override;
    shell::CommandTable commands() override;

private:
    shell::CommandResult renderPdf(shell::Invocation& invocation) const;
    shell::CommandResult renderDocx(shell::Invocation& invocation) const;

    std::optional<PdfReader> m_reader;
    // The QR frame pictures, by asset path, loaded and decoded once; a frame that is missing or
    // unreadable is empty, so that its pictures fail as they would with its bytes.
    std::map<std::string, std::shared_ptr<const qr::FramePicture>, std::less<>> m_frames;
    // The embedded invoice font, parsed once and shared by every rendering; when it cannot be
    // loaded, m_fontError says why and every rendering fails with it.
    std::optional<pdf::Font> m_font;
    std::string m_fontError;
    // The packaged default Word template; empty when it is not among the assets.
    std::vector<std::uint8_t> m_defaultTemplate;
};

} // namespace quillora::plugins
