/*
 * Builds the host's command table from greet and the converter's own command, then sends each
 * invocation to the entry whose name matches, running it through shell::runCommand.
 */
#include "app/commands.h"

#include "shell/args.h"

#include <utility>

namespace quillora::app {

namespace {

shell::CommandResult greet(shell::Invocation& inv) {
    const std::string name = shell::requireString(inv.args, "name", inv.command);
    return shell::Answer::json("Hello, " + name + "! You've been greeted from the Quillora host!");
}

} // namespace

HostCommands::HostCommands(std::string sandboxProgram)
    : m_commands{
          {"greet", greet, shell::RunsOn::Main},
          converter::convertDocxToPdfCommand(std::move(sandboxProgram)),
      } {}

bool HostCommands::dispatch_command(shell::Invocation& inv) const {
    // Exact, case-sensitive names.
    const shell::Command* command = shell::findCommand(m_commands, inv.command);
    // False means no entry matched and nothing was run; true only says runCommand took it, not
    // that the command succeeded.
    if (command == nullptr)
        return false;
    shell::runCommand(*command, inv);
    return true;
}

} // namespace quillora::app
