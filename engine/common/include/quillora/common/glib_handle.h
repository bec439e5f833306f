#pragma once

// The owners of what GLib and the libraries built on it hand out, each a Handle (handle.h) under
// one name: memory that g_free frees (a string GLib made: g_uri_escape_string, g_filename_to_uri,
// g_base64_encode...), a GError, a GBytes and a GObject's reference. Code that takes such a
// pointer puts it into one of these at once; nothing frees one by hand.

#include "quillora/common/handle.h"

#include <glib-object.h>
#include <glib.h>

namespace quillora {

// A block of g_malloc's that g_free frees.
template <typename T> using GFreePtr = Handle<T, g_free>;
// A string of GLib's (gchar*, NUL-terminated) that g_free frees.
using GCharPtr = GFreePtr<gchar>;
using GErrorPtr = Handle<GError, g_error_free>;
using GBytesPtr = Handle<GBytes, g_bytes_unref>;
// One reference to a GObject (a GTK, WebKit, GIO or libsoup object), dropped with g_object_unref.
template <typename T> using GPtr = Handle<T, g_object_unref>;

} // namespace quillora
