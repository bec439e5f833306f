// The host's own commands, outside the plugins: greet and convert_docx_to_pdf.
#pragma once

#include "quillora/common/result.h"
#include "shell/invocation.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::app {

// The default sandbox program of the conversions.
inline constexpr std::string_view kSandboxProgram = "/usr/bin/bwrap";

// The host's own commands, greet and convert_docx_to_pdf, with the state the
// conversions share. The program and the window-less harness each make one and
// keep it for the whole run; a test makes its own.
//
// convert_docx_to_pdf {docxPath, outputDir} converts the DOCX with LibreOffice's
// `soffice`, found through PATH only, and answers the PDF's path: outputDir
// joined with the DOCX's stem and ".pdf". Both paths must be absolute, exist and
// lie in the private temporary folder (symbolic links resolved); a DOCX over
// 50 MiB is refused. The converter sees nothing the page can reach: each
// conversion gets a job folder of its own in the converter's folder
// (platform::ensureConverterFolder), removed afterwards (and, when the program
// was killed first, by the next conversion of any program: it removes every
// job folder that no running conversion holds), holding the DOCX as
// packageForConverter() leaves it (in/<stem>.docx), a fresh LibreOffice profile
// whose settings run no macro, update no link, block links from the document
// and name proxies that reach nothing (profile/), and the converter's HOME and
// TMPDIR. It runs `soffice -env:UserInstallation=<profile> --headless
// --convert-to pdf --outdir <job>/out <job>/in/<stem>.docx` with only PATH, TZ
// and the locale kept from the environment, in a bubblewrap sandbox when the
// object's sandbox program can make one here (checked once per object, at its
// first conversion): the system read-only, the job folder the only one written,
// nothing of the home folder, no network, its own process tree, all of it
// killed when the host ends. Without the sandbox (an empty program path, or one
// that cannot make it) it runs directly with the same job folder and profile,
// and the process the host started is killed when the host ends. Its PDF then
// replaces outputDir/<stem>.pdf through a temporary file and a rename, so a
// failed conversion leaves an older PDF whole. One conversion of the object
// runs at a time, on a worker thread and without a time limit, so the window
// keeps painting; the answer comes once the PDF is in place. A conversion still
// running keeps the shared state alive after the object goes.
class HostCommands {
public:
    explicit HostCommands(std::string sandboxProgram = std::string(kSandboxProgram));
    HostCommands(const HostCommands&) = delete;
    HostCommands& operator=(const HostCommands&) = delete;

    // The commands as a table: greet on the main thread, convert_docx_to_pdf on
    // a worker.
    const shell::CommandTable& commands() const { return m_commands; }

    // Takes the two host commands; declines (returns false) every other name.
    bool dispatch_command(shell::Invocation& invocation) const;

private:
    struct Conversions;
    std::shared_ptr<Conversions> m_conversions;
    shell::CommandTable m_commands;
};

// The bytes the converter gets for the page's DOCX: the package cleaned by
// docx::prepareForConversion (no relationship or embedded SVG that names
// anything outside it; macros refused), the second line behind the sandbox and
// the only one where no sandbox can be made. An error refuses the conversion
// with its message.
Result<std::vector<std::uint8_t>> packageForConverter(std::span<const std::uint8_t> docx);

} // namespace quillora::app
