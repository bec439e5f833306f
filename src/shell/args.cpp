#include "shell/args.h"

namespace quillora::shell {

using nlohmann::json;

std::string describeJsonValue(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case json::value_t::string:
        return "string " + value.dump();
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

namespace {

std::string prefix(std::string_view key, std::string_view command) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

} // namespace

const json& requireValue(const json& args, std::string_view key, std::string_view command) {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end())
            return *it;
    }
    throw ArgError(prefix(key, command) + "command " + std::string(command) +
                   " missing required key " + std::string(key));
}

std::string requireString(const json& args, std::string_view key, std::string_view command) {
    const json& v = requireValue(args, key, command);
    if (!v.is_string()) {
        throw ArgError(prefix(key, command) + "invalid type: " + describeJsonValue(v) +
                       ", expected a string");
    }
    return v.get<std::string>();
}

std::optional<std::string> optionalString(const json& args, std::string_view key,
                                          std::string_view command) {
    if (!args.is_object())
        return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        throw ArgError(prefix(key, command) + "invalid type: " + describeJsonValue(*it) +
                       ", expected a string");
    }
    return it->get<std::string>();
}

} // namespace quillora::shell
