// The host's own commands, outside the plugins: greet and convert_docx_to_pdf.
#pragma once

#include "shell/invocation.h"

namespace quillora::app {

// Answers the two host commands; declines (returns false) every other name.
bool dispatch_command(shell::Invocation& invocation);

} // namespace quillora::app
