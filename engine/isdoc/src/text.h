#pragma once

// Reading the page's JSON records and the small text rules the reader and writer share.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillora::isdoc {

// The field as text: "" when it is absent, null or not a string.
std::string textField(const nlohmann::json& record, std::string_view key);
// The field as a number: nothing when it is absent or not a number.
std::optional<double> numberField(const nlohmann::json& record, std::string_view key);
// The field as a boolean: true, or a number other than 0.
bool flagField(const nlohmann::json& record, std::string_view key);

// Without leading and trailing white space (ASCII and the Unicode blanks JavaScript's trim knows).
std::string trim(std::string_view text);
// The text without the characters XML 1.0 cannot carry; ill-formed UTF-8 becomes U+FFFD.
std::string xmlSafe(std::string_view text);
// True for "YYYY-MM-DD" naming a real calendar day.
bool isCalendarDate(std::string_view text);

} // namespace quillora::isdoc
