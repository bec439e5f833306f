// The host's own commands, outside the plugins: greet and convert_docx_to_pdf.
#pragma once

#include "converter/converter.h"
#include "shell/invocation.h"

#include <string>

namespace quillora::app {

// The host's own commands as one table: greet on the main thread, and the
// conversion of converter/converter.h (convert_docx_to_pdf, on a worker) with
// its own state. The program and the window-less harness each make one and
// keep it for the whole run; a test makes its own.
class HostCommands {
public:
    explicit HostCommands(std::string sandboxProgram = std::string(converter::kSandboxProgram));
    HostCommands(const HostCommands&) = delete;
    HostCommands& operator=(const HostCommands&) = delete;

    const shell::CommandTable& commands() const { return m_commands; }

    // Takes the two host commands; declines (returns false) every other name.
    bool dispatch_command(shell::Invocation& invocation) const;

private:
    shell::CommandTable m_commands;
};

} // namespace quillora::app
