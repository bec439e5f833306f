// The failures of filling a template, as the user reads them (see fillTemplate in template.h).
#pragma once

#include "quillora/common/result.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::docx::detail {

// A fault in a template's tags: its words and identifier ("Unclosed loop", "unclosed_loop"), and
// the part it stands in.
struct TagError {
    std::string message;
    std::string id;
    std::string part = {};
};

// A fault of the template itself, such as a part that is not well-formed XML.
inline Error templateError(std::string message, std::string where = {}, std::string cause = {}) {
    return Error{"Template error: " + message, std::move(cause), std::move(where)};
}

// The ZIP container cannot be read or written: the package reader's error, worded for the user.
inline Error packageError(Error zip) {
    zip.message = "Failed to generate DOCX file: " + zip.message;
    return zip;
}

// Every fault of the tags in one message; `where` names the parts that hold them, in order.
inline Error tagsError(const std::vector<TagError>& tags) {
    Error error{"Template errors:"};
    std::vector<std::string_view> parts;
    for (const TagError& tag : tags) {
        error.message +=
            "\n- " + tag.message + " at " + (tag.id.empty() ? "unknown location" : tag.id);
        if (!tag.part.empty() && std::find(parts.begin(), parts.end(), tag.part) == parts.end()) {
            parts.push_back(tag.part);
            error.where += (error.where.empty() ? "" : ", ") + tag.part;
        }
    }
    error.message += "\n\nPlease check your template file.";
    return error;
}

} // namespace quillora::docx::detail
