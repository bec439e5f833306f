#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillora::shell {

// The bridge object's script, injected before every other page script.
std::string_view bridgeScript();

// 'sha256-<base64>' of a script text, as a content security policy names it.
std::string scriptHash(std::string_view script);

} // namespace quillora::shell
