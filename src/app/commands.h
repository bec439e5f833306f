// The host's own commands, outside the plugins: greet and convert_docx_to_pdf.
#pragma once

#include "shell/invocation.h"

namespace quillora::app {

// The host's own commands as a table: greet, and convert_docx_to_pdf, which
// runs in the background.
const shell::CommandTable& hostCommands();

// Answers the two host commands; declines (returns false) every other name.
//
// convert_docx_to_pdf {docxPath, outputDir} runs LibreOffice's `soffice`, found
// through PATH only, as `soffice -env:UserInstallation=<private profile>
// --headless --convert-to pdf --outdir <outputDir> <docxPath>` and answers the
// PDF's path: outputDir joined with the DOCX's stem and ".pdf". Both paths must
// be absolute, exist and lie in the private temporary folder (symbolic links
// resolved). The conversion runs on a worker thread, one at a time
// and without a time limit, so the window keeps painting; the answer comes once
// the converter has ended and its PDF has been written anew.
bool dispatch_command(shell::Invocation& invocation);

} // namespace quillora::app
