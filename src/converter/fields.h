// The fields of a text between its separators, as the converter reads PATH and a path.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillora::converter {

// The fields of `text` between the `separator`s, empty ones included: "a::b" gives "a", "", "b".
inline std::vector<std::string_view> fieldsOf(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

} // namespace quillora::converter
