// The program's window as the plugins that own native dialogs see it.
#pragma once

typedef struct _GtkWindow GtkWindow;

namespace quillora::shell {

class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    // The window, or null while there is none: before it opens, after it has
    // closed, and always in a host without a window (the test harness).
    virtual GtkWindow* gtkWindow() const = 0;
};

} // namespace quillora::shell
