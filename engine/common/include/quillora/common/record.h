#pragma once

// Reading the records the page sends (JSON objects with the database's column names), where any
// field may be absent, null or of another type than the column's.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

// The field, or null when the record is no object or lacks it.
const nlohmann::json& recordField(const nlohmann::json& record, std::string_view key);
// The field as text: "" unless it is a string.
std::string textField(const nlohmann::json& record, std::string_view key);
// The field as printed: a string as it is, a number in its shortest decimal form; nothing for
// anything else (absent, null, booleans, objects, arrays).
std::optional<std::string> printedField(const nlohmann::json& record, std::string_view key);
// The field as a number: nothing unless it is a number.
std::optional<double> numberField(const nlohmann::json& record, std::string_view key);
// A stored flag: true, or a number other than 0.
bool flagField(const nlohmann::json& record, std::string_view key);

} // namespace quillora
