#pragma once

#include <string>

namespace quillora {

// The shortest decimal text that reads back as `value`, without exponent, "." as the separator:
// 2, 1.5, 0.1, 1e21 as "1000000000000000000000"; -0 gives "0". NaN and the infinities are shown
// as JavaScript shows them: "NaN", "Infinity", "-Infinity".
std::string shortestDecimal(double value);

} // namespace quillora
