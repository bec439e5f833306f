// GTK, GLib and WebKit call our callbacks from C frames, which an exception
// cannot cross: one that left a callback would end the process. Every callback
// body runs inside guardCallback(), which reports what it threw on standard
// error and lets the callback return its fallback.
#pragma once

#include <cstdio>
#include <exception>

namespace quillora::shell {

template <typename R, typename Body>
R guardCallback(const char* where, R fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillora: %s failed: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "quillora: %s failed\n", where);
    }
    return fallback;
}

template <typename Body> void guardCallback(const char* where, Body&& body) noexcept {
    guardCallback(where, 0, [&] {
        body();
        return 0;
    });
}

} // namespace quillora::shell
