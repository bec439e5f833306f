// The window's icon by its theme name, where the program's icon is installed. An installation
// puts it in the hicolor theme under PREFIX/share/icons/ (data/CMakeLists.txt); the desktop then
// draws the window with the same picture, at every size, as the menu entry. Where none is
// installed the window keeps the small picture built into the program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

typedef struct _GtkIconTheme GtkIconTheme;
typedef struct _GtkWindow GtkWindow;

namespace quillora::shell {

// The icon folder of the installation `executable` belongs to: ../share/icons/ from its folder,
// as PREFIX/bin/quillora has PREFIX/share/icons/. Nothing is checked on disk.
std::filesystem::path installedIconFolder(const std::filesystem::path& executable);

// Adds the icon folder of `executable`'s installation to `theme`'s search path (once) and answers
// the product's icon name (config::kIdentifier) when the theme then holds an icon of that name,
// from that folder or from any other the theme searches (the system's, the user's).
std::optional<std::string> installedIconName(GtkIconTheme* theme,
                                             const std::filesystem::path& executable);

// Gives `window` the installed icon by its name, looked up in the window's theme for the running
// executable; false, with the window unchanged, where no icon of that name is installed.
bool useInstalledIcon(GtkWindow* window);

} // namespace quillora::shell
