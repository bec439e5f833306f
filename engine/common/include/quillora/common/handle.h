#pragma once

// The one owner of a pointer that a C library hands out and frees with one function (a cairo
// surface, a GObject, an SQLite statement...). Handle<T, Free> holds a T* and calls Free on it
// exactly once: when the handle goes, is reset or is assigned over, and never when the pointer is
// null or was taken back with release(). A handle moves and never copies, is no larger than the
// pointer, and is std::unique_ptr with Free as its deleter: get(), release(), reset(), `->` and
// the explicit test for null are unique_ptr's. What Free answers (sqlite3_finalize's status,
// zip_fclose's) is dropped: the object is gone either way.

#include <memory>

namespace quillora {

template <auto Free> struct FreeWith {
    template <typename T> void operator()(T* p) const noexcept { static_cast<void>(Free(p)); }
};

template <typename T, auto Free> using Handle = std::unique_ptr<T, FreeWith<Free>>;

} // namespace quillora
