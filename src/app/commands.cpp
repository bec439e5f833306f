#include "app/commands.h"

#include "shell/args.h"

namespace quillora::app {

namespace {

void greet(shell::Invocation& inv) {
    const std::string name = shell::requireString(inv.args, "name", inv.command);
    inv.responder.resolve("Hello, " + name + "! You've been greeted from the Quillora host!");
}

} // namespace

bool dispatch_command(shell::Invocation& inv) {
    if (inv.command == "greet") {
        greet(inv);
        return true;
    }
    return false;
}

} // namespace quillora::app
