#pragma once

#include "shell/invocation.h"
#include "shell/window.h"

#include <memory>
#include <string>
#include <string_view>

namespace quillora::plugins {

// True for a language tag the web view may be given: a primary language of two
// or three ASCII letters, then up to three subtags of one to eight ASCII letters
// or digits, each after a "-" ("sk", "cs", "en-GB"); 35 characters at most.
bool isLanguageTag(std::string_view tag);

// The window as the page may change it:
//   set_language {language} -> null. The web view prefers `language` from then
//   on, so the date fields the page draws follow the interface's language and
//   not the desktop's. A tag that isLanguageTag() refuses is refused; without a
//   window (the test harness) the call changes nothing.
class WindowPlugin final : public shell::Plugin {
public:
    explicit WindowPlugin(std::shared_ptr<const shell::WindowHandle> window)
        : m_window(std::move(window)) {}

    std::string name() const override { return "window"; }
    shell::CommandTable commands() override;

private:
    shell::CommandResult setLanguage(shell::Invocation& invocation) const;

    std::shared_ptr<const shell::WindowHandle> m_window;
};

} // namespace quillora::plugins
