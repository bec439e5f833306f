#pragma once

// The small text rules the reader and writer share.

#include <string>
#include <string_view>

namespace quillora::isdoc {

// Without leading and trailing white space (ASCII and the Unicode blanks JavaScript's trim knows).
std::string trim(std::string_view text);
// True for "YYYY-MM-DD" naming a real calendar day.
bool isCalendarDate(std::string_view text);

} // namespace quillora::isdoc
