// Argument extraction for commands: each argument is read from the JSON object
// by key and must have the declared type, or the call is refused with
// "invalid args `key` for command `cmd`: reason". Every such text is built here.
// The readers below throw the refusal (the runner answers it); a handler that
// finds an argument wrong by a rule of its own returns invalidArg() or
// invalidType() as its result, like any other failure.
#pragma once

#include "quillora/common/result.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::shell {

// Thrown by the readers; the bridge turns it into the call's rejection.
class ArgError {
public:
    explicit ArgError(std::string message) : m_message(std::move(message)) {}
    explicit ArgError(Error refusal) : m_message(std::move(refusal.message)) {}
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// Describes a JSON value the way a type mismatch names it: "integer `5`".
std::string describeJsonValue(const nlohmann::json& value);

// The refusal "invalid args `key` for command `command`: " followed by `reason`.
Error invalidArg(std::string_view key, std::string_view command, std::string_view reason);
// The same with the reason "invalid type: <value described>, expected <expected>".
Error invalidType(std::string_view key, std::string_view command, const nlohmann::json& value,
                  std::string_view expected);

// A required argument of any JSON type; throws ArgError when missing.
const nlohmann::json& requireValue(const nlohmann::json& args, std::string_view key,
                                   std::string_view command);
// Required arguments of one type; throw ArgError when missing or of another type.
std::string requireString(const nlohmann::json& args, std::string_view key,
                          std::string_view command);
const nlohmann::json& requireObject(const nlohmann::json& args, std::string_view key,
                                    std::string_view command);
const nlohmann::json& requireArray(const nlohmann::json& args, std::string_view key,
                                   std::string_view command);

// Optional arguments: absent or null gives nullopt (an empty list for arrays);
// another type throws ArgError.
std::optional<std::string> optionalString(const nlohmann::json& args, std::string_view key,
                                          std::string_view command);
nlohmann::json optionalArray(const nlohmann::json& args, std::string_view key,
                             std::string_view command);

} // namespace quillora::shell
