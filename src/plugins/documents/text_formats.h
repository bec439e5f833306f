#pragma once

#include "plugins/documents/pdf_reader.h"
#include "shell/invocation.h"

namespace quillora::plugins {

// The text formats of the documents plugin (ISDOC and Markdown), from the records as the page holds
// them; the handlers of rows of DocumentsPlugin::commands(), all run on a worker:
//   generate_isdoc {invoice, company}    -> the ISDOC 6.0.2 XML text
//   generate_markdown {invoice, company} -> the Markdown text, or the formatting rule's error
//   read_isdoc {xml}                     -> {invoice, metadata}: the parsed invoice (client and
//                                           items included) and the ISDOC metadata as JSON text,
//                                           or the reader's refusal
//   extract_isdoc_from_pdf <PDF bytes>   -> the embedded ISDOC XML text, or "No embedded ISDOC
//                                           found in the selected PDF." (also when the file
//                                           needs more memory or time than an invoice may)
// Input over 50 MiB is refused before it is read. The PDF is read by `reader`, a process of its
// own under memory and time limits (pdf_reader.h).
shell::CommandResult generateIsdoc(shell::Invocation& invocation);
shell::CommandResult generateMarkdown(shell::Invocation& invocation);
shell::CommandResult readIsdoc(shell::Invocation& invocation);
shell::CommandResult extractIsdocFromPdf(shell::Invocation& invocation, const PdfReader& reader);

} // namespace quillora::plugins
