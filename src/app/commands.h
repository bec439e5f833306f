// The host's own commands, outside the plugins: greet and convert_docx_to_pdf.
#pragma once

#include "quillora/common/result.h"
#include "shell/invocation.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillora::app {

// The host's own commands as a table: greet, and convert_docx_to_pdf, which
// runs in the background.
const shell::CommandTable& hostCommands();

// Answers the two host commands; declines (returns false) every other name.
//
// convert_docx_to_pdf {docxPath, outputDir} converts the DOCX with LibreOffice's
// `soffice`, found through PATH only, and answers the PDF's path: outputDir
// joined with the DOCX's stem and ".pdf". Both paths must be absolute, exist and
// lie in the private temporary folder (symbolic links resolved); a DOCX over
// 50 MiB is refused. The converter sees nothing the page can reach: each
// conversion gets a job folder of its own in the converter's folder
// (platform::ensureConverterFolder), removed afterwards, holding the DOCX as
// packageForConverter() leaves it (in/<stem>.docx), a fresh LibreOffice profile
// whose settings run no macro, update no link, block links from the document
// and name proxies that reach nothing (profile/), and the converter's HOME and
// TMPDIR. It runs `soffice -env:UserInstallation=<profile> --headless
// --convert-to pdf --outdir <job>/out <job>/in/<stem>.docx` with only PATH, TZ
// and the locale kept from the environment, in a bubblewrap sandbox when
// /usr/bin/bwrap can make one here (checked once per process): the system
// read-only, the job folder the only one written, nothing of the home folder,
// no network, its own process tree, all of it killed when the host ends.
// Without the sandbox it runs directly with the same job folder and profile,
// and the process the host started is killed when the host ends. Its PDF then
// replaces outputDir/<stem>.pdf through a temporary file and a rename, so a
// failed conversion leaves an older PDF whole. One conversion runs at a time,
// on a worker thread and without a time limit, so the window keeps painting;
// the answer comes once the PDF is in place.
bool dispatch_command(shell::Invocation& invocation);

// The bytes the converter gets for the page's DOCX: the package cleaned by
// docx::prepareForConversion (no relationship or embedded SVG that names
// anything outside it; macros refused), the second line behind the sandbox and
// the only one where no sandbox can be made. An error refuses the conversion
// with its message.
Result<std::vector<std::uint8_t>> packageForConverter(std::span<const std::uint8_t> docx);

// For tests: the sandbox program to try instead of /usr/bin/bwrap. An empty
// path, or a program that cannot make the sandbox, makes the conversions run
// without one; the next conversion checks anew.
void setSandboxProgramForTests(std::string path);

} // namespace quillora::app
