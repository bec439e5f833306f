#include "harness/harness_plugins.h"

#include "app/commands.h"
#include "plugins/documents/documents.h"
#include "plugins/fs/fs.h"
#include "plugins/opener/opener.h"
#include "plugins/path/path.h"
#include "plugins/sql/sql.h"

namespace quillora::harness {

void registerPlugins(shell::Bridge& bridge) {
    // dialog needs a window and is left out; the others follow the program's order.
    bridge.addPlugin(std::make_unique<plugins::FsPlugin>(std::make_shared<plugins::FsScope>()));
    bridge.addPlugin(std::make_unique<plugins::OpenerPlugin>());
    bridge.addPlugin(std::make_unique<plugins::SqlPlugin>());
    bridge.addPlugin(std::make_unique<plugins::PathPlugin>());
    bridge.addPlugin(std::make_unique<plugins::DocumentsPlugin>());
    bridge.setCommandHandler(app::dispatch_command);
}

} // namespace quillora::harness
