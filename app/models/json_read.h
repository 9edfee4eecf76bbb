#pragma once

// The one set of rules by which every record reads JSON: an absent key or a
// null gives the field's default; a value of another JSON type fails the whole
// decode with a DecodeError naming the key and the expected type; an integer
// field accepts only numbers written without fraction or exponent.

#include "models/errors.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace models::json {

using Json = nlohmann::ordered_json;

// "string", "integer", "number", "boolean", "object", "array", "null".
[[nodiscard]] const char* typeName(const Json& value);

// Throws the DecodeError for `key` holding `value` where `expected` was required.
[[noreturn]] void failType(std::string_view key, std::string_view expected, const Json& value);

// The value under the key, or null when the key is absent (or the object is not one).
[[nodiscard]] const Json& valueAt(const Json& object, std::string_view key);

// The value itself must be an object; `what` names it in the error.
const Json& requireObject(const Json& value, std::string_view what);

[[nodiscard]] std::int64_t readInt(const Json& object, std::string_view key,
                                   std::int64_t fallback = 0);
[[nodiscard]] double readReal(const Json& object, std::string_view key, double fallback = 0.0);
[[nodiscard]] QString readText(const Json& object, std::string_view key,
                               const QString& fallback = {});
[[nodiscard]] bool readBool(const Json& object, std::string_view key, bool fallback = false);
[[nodiscard]] std::optional<QString> readOptionalText(const Json& object, std::string_view key);

// Parses a JSON text; malformed text is a DecodeError.
[[nodiscard]] Json parse(std::string_view text);

// UTF-8 text of a JSON string value, as QString.
[[nodiscard]] QString toQString(const std::string& utf8);
[[nodiscard]] std::string toUtf8(const QString& text);

} // namespace models::json
