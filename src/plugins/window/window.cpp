/*
 * Checks a language tag sent by the page, passes it to the window and answers null. A tag is
 * accepted when it has a first subtag of two or three ASCII letters, then at most three
 * hyphen-separated subtags of one to eight letters or digits, and at most 35 characters in all.
 */
#include "plugins/window/window.h"

#include "shell/args.h"

namespace quillora::plugins {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool isLanguageTag(std::string_view tag) {
    constexpr std::size_t kLongest = 35;
    constexpr std::size_t kMostSubtags = 3;
    if (tag.empty() || tag.size() > kLongest)
        return false;
    std::size_t subtags = 0;
    std::size_t start = 0;
    // The loop runs once more after the last hyphen, so a trailing hyphen gives an empty final
    // part, which is refused. For "sk-", start reaches 3, equal to the size, and the part is
    // empty.
    while (start <= tag.size()) {
        const std::size_t end = std::min(tag.find('-', start), tag.size());
        const std::string_view part = tag.substr(start, end - start);
        const bool primary = start == 0;
        if (primary) {
            if (part.size() < 2 || part.size() > 3)
                return false;
            for (char c : part)
                if (!isAsciiLetter(c))
                    return false;
        } else {
            if (part.empty() || part.size() > 8 || ++subtags > kMostSubtags)
                return false;
            for (char c : part)
                if (!isAsciiLetter(c) && !isAsciiDigit(c))
                    return false;
        }
        start = end + 1;
    }
    return true;
}

shell::CommandTable WindowPlugin::commands() {
    return {{"set_language", [this](shell::Invocation& inv) { return setLanguage(inv); },
             shell::RunsOn::Main}};
}

shell::CommandResult WindowPlugin::setLanguage(shell::Invocation& inv) const {
    const std::string tag = shell::requireString(inv.args, "language", inv.command);
    if (!isLanguageTag(tag))
        return Error{"invalid language tag for the window: \"" + tag + "\""};
    // With no window the tag is still checked and the call succeeds without changing anything.
    if (m_window)
        m_window->setPageLanguage(tag);
    return shell::Answer::json(nullptr);
}

} // namespace quillora::plugins
