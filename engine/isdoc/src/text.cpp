/*
 * Small text checks over UTF-8. trim drops leading and trailing white space, judged by code point,
 * so that no-break and other Unicode spaces and U+FEFF count. isCalendarDate accepts only
 * YYYY-MM-DD strings that name a real day.
 */
#include "text.h"

#include "quillora/common/utf8.h"

#include <chrono>

namespace quillora::isdoc {

namespace {

bool isBlank(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20 ||
           c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

} // namespace

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0; // one past the last non-blank character
    std::size_t at = 0;
    bool seen = false;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = utf8::next(text, at);
        // Blank characters only move `at`; begin and end change only at non-blank ones, so blanks
        // inside the text survive.
        if (isBlank(c))
            continue;
        if (!seen) {
            begin = start;
            seen = true;
        }
        // end is set after every non-blank character, so at the finish it lies one past the last
        // of them.
        end = at;
    }
    // Empty or all-blank text gives an empty string.
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool isCalendarDate(std::string_view text) {
    // Only the exact ten-character form passes, with no sign, time or time zone.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const auto number = [&](std::size_t from, std::size_t count) {
        int n = 0;
        for (std::size_t i = from; i < from + count; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    const std::chrono::year_month_day day{std::chrono::year{number(0, 4)},
                                          std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                          std::chrono::day{static_cast<unsigned>(number(8, 2))}};
    // year_month_day::ok checks the month and checks the day against the month's length, leap
    // years included. So 2024-02-29 passes, while 2023-02-29 and any month 00 fail.
    return day.ok();
}

} // namespace quillora::isdoc
