#include "quillora/common/decimal.h"

#include <array>
#include <charconv>
#include <cmath>

namespace quillora {

std::string shortestDecimal(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    if (value == 0) {
        return "0";
    }
    // The longest shortest form, that of the smallest subnormal, has 326 characters;
    // std::to_chars is independent of the C locale, unlike printf.
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed);
    return ec == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

} // namespace quillora
