// Owning pointers to GObjects for the host's GTK, WebKit, GIO and libsoup code.
#pragma once

#include "quillora/common/handle.h"

#include <glib-object.h>

namespace quillora::shell {

template <typename T> using GPtr = Handle<T, g_object_unref>;

} // namespace quillora::shell
