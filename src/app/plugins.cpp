/*
 * Makes the program's eight plugins in a fixed order and hands each to the caller's add callback.
 * The dialog and fs plugins share one FsScope, so a path the dialog reports is admitted for fs.
 */
#include "app/plugins.h"

#include "plugins/dialog/dialog.h"
#include "plugins/documents/documents.h"
#include "plugins/fs/fs.h"
#include "plugins/lookup/lookup.h"
#include "plugins/opener/opener.h"
#include "plugins/path/path.h"
#include "plugins/sql/sql.h"
#include "plugins/window/window.h"

namespace quillora::app {

void registerPlugins(const std::function<void(std::unique_ptr<shell::Plugin>)>& add,
                     std::shared_ptr<const shell::WindowHandle> window,
                     std::optional<std::filesystem::path> dialogAnswers) {
    // Shared ownership keeps the scope alive for both the dialog's callback and the fs plugin.
    auto fsScope = std::make_shared<plugins::FsScope>();
    add(std::make_unique<plugins::DialogPlugin>(
        window, [fsScope](const std::string& path) { fsScope->admit(path); },
        std::move(dialogAnswers)));
    add(std::make_unique<plugins::FsPlugin>(fsScope));
    add(std::make_unique<plugins::OpenerPlugin>());
    add(std::make_unique<plugins::SqlPlugin>());
    add(std::make_unique<plugins::PathPlugin>());
    add(std::make_unique<plugins::DocumentsPlugin>());
    add(std::make_unique<plugins::LookupPlugin>());
    // window is moved only here, after the dialog plugin took its copy.
    add(std::make_unique<plugins::WindowPlugin>(std::move(window)));
}

} // namespace quillora::app
