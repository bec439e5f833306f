#pragma once

#include "shell/bridge.h"

namespace quillora::harness {

// The program's plugins that need no window, in the program's order, and the
// host's command dispatcher.
void registerPlugins(shell::Bridge& bridge);

} // namespace quillora::harness
