// The program's window as the plugins see it: the native dialogs' owner and
// the web view's language.
#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;

namespace quillora::shell {

class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    // The window, or null while there is none: before it opens, after it has
    // closed, and always in a host without a window (the test harness).
    virtual GtkWindow* gtkWindow() const = 0;
    // Makes `tag` (a BCP 47 language tag, "sk") the one language the web view
    // prefers: the date and time fields the page draws from then on, its
    // navigator.language and the default locale of its Intl follow it. Does
    // nothing while there is no window.
    virtual void setPageLanguage(const std::string& tag) const = 0;
};

} // namespace quillora::shell
