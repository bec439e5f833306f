// Owning pointers to GObjects for the shell's GTK and WebKit code.
#pragma once

#include <glib-object.h>

#include <memory>

namespace quillora::shell {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

} // namespace quillora::shell
