#pragma once

namespace quillora::app {

// The host's main body: registers the plugins, installs the command
// dispatcher, builds the configuration and runs the window until it closes.
// Returns the process exit code (101 for a failed start).
int run(int argc, char** argv);

} // namespace quillora::app
