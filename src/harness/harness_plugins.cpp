#include "harness/harness_plugins.h"

#include "app/commands.h"
#include "plugins/opener/opener.h"

namespace quillora::harness {

void registerPlugins(shell::Bridge& bridge) {
    // dialog needs a window and is left out; the others follow the program's order.
    bridge.addPlugin(std::make_unique<plugins::OpenerPlugin>());
    bridge.setCommandHandler(app::dispatch_command);
}

} // namespace quillora::harness
