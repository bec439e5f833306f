// Argument extraction for commands: each argument is read from the JSON object
// by key and must have the declared type, or the call is refused with
// "invalid args `key` for command `cmd`: reason".
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillora::shell {

class ArgError {
public:
    explicit ArgError(std::string message) : m_message(std::move(message)) {}
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// Describes a JSON value the way a type mismatch names it: "integer `5`".
std::string describeJsonValue(const nlohmann::json& value);

// The required string argument `key`; throws ArgError when missing or not a string.
std::string requireString(const nlohmann::json& args, std::string_view key,
                          std::string_view command);
// An optional argument: absent or null gives nullopt; another type throws ArgError.
std::optional<std::string> optionalString(const nlohmann::json& args, std::string_view key,
                                          std::string_view command);
// A required argument of any JSON type.
const nlohmann::json& requireValue(const nlohmann::json& args, std::string_view key,
                                   std::string_view command);

} // namespace quillora::shell
