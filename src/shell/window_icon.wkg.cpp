/*
 * Resolves the window's icon name from where the running executable is installed:
 * installedIconName adds that installation's share/icons folder to a GTK icon theme and asks the
 * theme for the product's identifier, and useInstalledIcon feeds it the path behind /proc/self/exe
 * and the window's screen theme.
 */
#include "shell/window_icon.h"

#include "quillora/config.h"

#include <gtk/gtk.h>

#include <system_error>

namespace quillora::shell {

namespace fs = std::filesystem;

fs::path installedIconFolder(const fs::path& executable) {
    // Only the path text is folded, nothing on disk: /usr/bin/quillora gives
    // /usr/bin/../share/icons, then /usr/share/icons.
    return (executable.parent_path() / ".." / "share" / "icons").lexically_normal();
}

std::optional<std::string> installedIconName(GtkIconTheme* theme, const fs::path& executable) {
    const std::string folder = installedIconFolder(executable).string();
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    // The folder is appended only when no exact string match is already searched, so repeated
    // calls leave it in the path once.
    bool known = false;
    for (gint i = 0; i < count && !known; ++i)
        known = folder == paths[i];
    g_strfreev(paths);
    if (!known)
        gtk_icon_theme_append_search_path(theme, folder.c_str());

    const std::string name(config::kIdentifier);
    // The theme may find the icon in any folder it searches, not only the one just added.
    if (!gtk_icon_theme_has_icon(theme, name.c_str()))
        return std::nullopt;
    return name;
}

bool useInstalledIcon(GtkWindow* window) {
    std::error_code error;
    // On Linux /proc/self/exe links to the running program; if it cannot be read, the window keeps
    // its icon.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return false;
    const auto name =
        installedIconName(gtk_icon_theme_get_for_screen(gtk_window_get_screen(window)), self);
    if (!name)
        return false;
    gtk_window_set_icon_name(window, name->c_str());
    return true;
}

} // namespace quillora::shell
