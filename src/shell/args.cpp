/*
 * Builds the refusal texts for command arguments and the readers that take typed values out of a
 * JSON argument object. Every reader goes through requireValue() or present(), checks the JSON
 * type and, on a mismatch, throws an ArgError carrying invalidType()'s text, which is itself built
 * on invalidArg(). The required and optional readers differ on null: requireValue() returns a null
 * that is present, so requireString() on {"key": null} refuses with "invalid type: null, expected
 * a string", while optionalString() treats the same null as absent.
 */
#include "shell/args.h"

#include "shell/json_text.h"

namespace quillora::shell {

using nlohmann::json;

// Numbers and strings show their JSON text through dumpJson(). Containers are named only by kind,
// so an array of any length is "sequence" and any object is "map". Example: 5 gives "integer `5`"
// and true gives "boolean `true`".
std::string describeJsonValue(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + dumpJson(value) + "`";
    case json::value_t::number_float:
        return "floating point `" + dumpJson(value) + "`";
    case json::value_t::string:
        return "string " + dumpJson(value);
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// Example: invalidArg("path", "open", "too long") gives "invalid args `path` for command `open`:
// too long".
Error invalidArg(std::string_view key, std::string_view command, std::string_view reason) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + std::string(reason)};
}

Error invalidType(std::string_view key, std::string_view command, const json& value,
                  std::string_view expected) {
    return invalidArg(key, command,
                      "invalid type: " + describeJsonValue(value) + ", expected " +
                          std::string(expected));
}

namespace {

// The value under `key`, or null when absent or null.
const json* present(const json& args, std::string_view key) {
    // A non-object args value has no keys, so every key reads as absent.
    if (!args.is_object())
        return nullptr;
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
}

} // namespace

// A non-object args value counts as every key missing. A key whose value is null is found and
// returned as it is, which leaves null to the caller's type check.
const json& requireValue(const json& args, std::string_view key, std::string_view command) {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end())
            return *it;
    }
    // Example for key "path" of command "open": "invalid args `path` for command `open`: command
    // open missing required key path".
    throw ArgError(invalidArg(key, command,
                              "command " + std::string(command) + " missing required key " +
                                  std::string(key)));
}

std::string requireString(const json& args, std::string_view key, std::string_view command) {
    const json& v = requireValue(args, key, command);
    if (!v.is_string())
        throw ArgError(invalidType(key, command, v, "a string"));
    return v.get<std::string>();
}

const json& requireObject(const json& args, std::string_view key, std::string_view command) {
    const json& v = requireValue(args, key, command);
    if (!v.is_object())
        throw ArgError(invalidType(key, command, v, "a map"));
    return v;
}

const json& requireArray(const json& args, std::string_view key, std::string_view command) {
    const json& v = requireValue(args, key, command);
    if (!v.is_array())
        throw ArgError(invalidType(key, command, v, "a sequence"));
    return v;
}

std::optional<std::string> optionalString(const json& args, std::string_view key,
                                          std::string_view command) {
    const json* v = present(args, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw ArgError(invalidType(key, command, *v, "a string"));
    return v->get<std::string>();
}

// Returns a copy of the array, or a fresh empty array when the key is absent or null, so callers
// can iterate without checking.
json optionalArray(const json& args, std::string_view key, std::string_view command) {
    const json* v = present(args, key);
    if (!v)
        return json::array();
    if (!v->is_array())
        throw ArgError(invalidType(key, command, *v, "a sequence"));
    return *v;
}

} // namespace quillora::shell
