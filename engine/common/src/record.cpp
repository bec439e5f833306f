/*
 * Reads one field of a JSON record by type without throwing: recordField finds the value, or a
 * shared null for a missing key or a non-object record, and the other readers use that value only
 * when its JSON type fits.
 */
#include "quillora/common/record.h"

#include "quillora/common/decimal.h"

namespace quillora {

using nlohmann::json;

const json& recordField(const json& record, std::string_view key) {
    // The static null lets every miss be returned by reference.
    static const json kNull;
    if (!record.is_object())
        return kNull;
    const auto it = record.find(key);
    return it != record.end() ? *it : kNull;
}

std::string textField(const json& record, std::string_view key) {
    const json& value = recordField(record, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<std::string> printedField(const json& record, std::string_view key) {
    const json& value = recordField(record, key);
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.dump();
    if (value.is_number_float())
        return shortestDecimal(value.get<double>());
    return std::nullopt;
}

std::optional<double> numberField(const json& record, std::string_view key) {
    const json& value = recordField(record, key);
    return value.is_number() ? std::optional(value.get<double>()) : std::nullopt;
}

bool flagField(const json& record, std::string_view key) {
    const json& value = recordField(record, key);
    if (value.is_boolean())
        return value.get<bool>();
    // Nonzero numbers count as set; text such as "true" reads false.
    return value.is_number() && value.get<double>() != 0;
}

} // namespace quillora
