#pragma once

#include "shell/invocation.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillora::plugins {

// How a refusal of "open_url" begins when no program on this system handles
// the address's scheme; the rest names the scheme ("mailto: addresses"), never
// the address.
inline constexpr std::string_view kNoHandler = "No program is set up to open ";

// Glob match where '*' stands for any run of characters, the opener's scope rule.
bool matchesUrlPattern(std::string_view pattern, std::string_view url);

// Opens web, mail and phone addresses in the system's handler, within the
// configured patterns.
class OpenerPlugin final : public shell::Plugin {
public:
    OpenerPlugin() = default;
    explicit OpenerPlugin(std::vector<std::string> urlPatterns)
        : m_patterns(std::move(urlPatterns)) {}

    std::string name() const override { return "opener"; }
    std::string initScript() const override;
    void initialise(const config::Context& context) override {
        m_patterns = context.openerUrlPatterns;
    }
    shell::CommandTable commands() override;

    bool allowed(std::string_view url) const;

private:
    shell::CommandResult openUrl(shell::Invocation& invocation) const;

    std::vector<std::string> m_patterns;
};

} // namespace quillora::plugins
