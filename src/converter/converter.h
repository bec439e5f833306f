// The host's DOCX-to-PDF conversion: the command convert_docx_to_pdf and the state its
// conversions share.
//
// convert_docx_to_pdf {docxPath, outputDir} converts the DOCX with LibreOffice's `soffice`, found
// through PATH only, and answers the PDF's path: outputDir joined with the DOCX's stem and ".pdf".
// Both paths must be absolute, exist and lie in the private temporary folder (symbolic links
// resolved); a DOCX over 50 MiB is refused. The converter sees nothing the page can reach: each
// conversion gets a job folder of its own in the converter's folder
// (platform::ensureConverterFolder), removed afterwards (and, when the program was killed first,
// by the next conversion of any program: it removes every job folder that no running conversion
// holds), holding the DOCX as packageForConverter() leaves it (in/<stem>.docx), a fresh
// LibreOffice profile whose settings run no macro, update no link, block links from the document
// and name proxies that reach nothing (profile/), and the converter's HOME and TMPDIR. It runs
// `soffice -env:UserInstallation=<profile> --headless --convert-to pdf --outdir <job>/out
// <job>/in/<stem>.docx` with only PATH, TZ and the locale kept from the environment, in a
// bubblewrap sandbox when the row's sandbox program can make one here (checked once per row, at
// its first conversion): the system read-only, the job folder the only one written, nothing of
// the home folder, no network, its own process tree, all of it killed when the host ends. Without
// the sandbox (an empty program path, or one that cannot make it) it runs directly with the same
// job folder and profile, and the process the host started is killed when the host ends. Its PDF
// then replaces outputDir/<stem>.pdf through a temporary file and a rename, so a failed conversion
// leaves an older PDF whole. One conversion of the row runs at a time, on a worker thread and
// without a time limit, so the window keeps painting; the answer comes once the PDF is in place.
// Every failure is an Error whose message the page shows as it stands.
#pragma once

#include "quillora/common/result.h"
#include "shell/invocation.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::converter {

// The default sandbox program of the conversions.
inline constexpr std::string_view kSandboxProgram = "/usr/bin/bwrap";

// The command table's row of convert_docx_to_pdf (RunsOn::Worker), with state of its own: the
// lock that lets one conversion run at a time and what its first conversion found out about
// `sandboxProgram`. The row holds that state, so a conversion still running keeps it after the
// table goes; each row made is one independent converter.
shell::Command convertDocxToPdfCommand(std::string sandboxProgram = std::string(kSandboxProgram));

// The bytes the converter gets for the page's DOCX: the package cleaned by
// docx::prepareForConversion (no relationship or embedded SVG that names anything outside it;
// macros refused), the second line behind the sandbox and the only one where no sandbox can be
// made. An error refuses the conversion with its message.
Result<std::vector<std::uint8_t>> packageForConverter(std::span<const std::uint8_t> docx);

} // namespace quillora::converter
