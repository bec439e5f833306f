// The one rule for JSON the host writes, to the page or into storage: compact
// text, and a string holding bytes that are not UTF-8 (a damaged file name, a
// document's text, a database value) keeps them as U+FFFD instead of failing
// the whole answer. Every dump of the host's goes through dumpJson().
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quillora::shell {

// For nlohmann::json and for nlohmann::ordered_json, whose keys keep their order.
template <typename Json> std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace quillora::shell
