#pragma once

// The one set of rules by which every record reads JSON: an absent key or a
// null gives the field's default; a value of another JSON type fails the whole
// decode with a DecodeError naming the key and the expected type; an integer
// field accepts only numbers written without fraction or exponent.

#include "models/errors.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
[[nodiscard]] std::optional<bool> readOptionalBool(const Json& object, std::string_view key);

// The first-key/second-key rule: `first` when it holds a non-null value,
// otherwise `second`. The reader then applies its type rule to the chosen key,
// so a wrong type under the first key fails and never falls back.
[[nodiscard]] std::string_view pickKey(const Json& object, std::string_view first,
                                       std::string_view second);

// A JSON array of anything, each element taken by its plain text form.
// Absent or null gives an empty list; any other non-array fails.
[[nodiscard]] QStringList readTextList(const Json& object, std::string_view key);

// The array under the key, or nullptr when absent or null; any other value fails.
[[nodiscard]] const Json* arrayAt(const Json& object, std::string_view key);

// Every element of `array` must be an object, decoded by `decode` (a callable
// taking the element) in array order; `what` names the array in errors, and
// a failure inside an element is reported with the element's index.
template <typename Decode>
[[nodiscard]] auto decodeRecords(const Json& array, std::string_view what, Decode decode)
    -> std::vector<decltype(decode(std::declval<const Json&>()))> {
  if (!array.is_array()) {
    failType(what, "an array", array);
  }
  std::vector<decltype(decode(std::declval<const Json&>()))> records;
  records.reserve(array.size());
  for (std::size_t index = 0; index < array.size(); ++index) {
    const std::string where = std::string(what) + "[" + std::to_string(index) + "]";
    const Json& element = array[index];
    requireObject(element, where);
    try {
      records.push_back(decode(element));
    } catch (const DecodeError& error) {
      throw DecodeError(std::string(error.what()) + " (in \"" + where + "\")");
    }
  }
  return records;
}

// A record list under the key: absent or null gives an empty list; otherwise
// as decodeRecords.
template <typename Decode>
[[nodiscard]] auto readRecordList(const Json& object, std::string_view key, Decode decode)
    -> std::vector<decltype(decode(std::declval<const Json&>()))> {
  const Json* array = arrayAt(object, key);
  if (array == nullptr) {
    return {};
  }
  return decodeRecords(*array, key, decode);
}

// Keys that are read only to be checked: when present and not null the value
// must have the stated type (a record list: every element must decode), but
// nothing is kept.
enum class Kind { Integer, Real, Text, Boolean };
void validate(const Json& object, std::string_view key, Kind kind);
template <typename Decode>
void validateRecordList(const Json& object, std::string_view key, Decode decode) {
  static_cast<void>(readRecordList(object, key, decode));
}

// The plain text form of a JSON value, as lists and payload views show it:
// a string without quotes; an integer in decimal; a real in the shortest
// digits that read back to the same double, laid out as ECMAScript's
// Number-to-String does (fixed notation for decimal exponents from -6 up to
// 20, otherwise d.ddde+N / d.ddde-N) and with ".0" added to an integral value
// in fixed notation, so a real always shows a point or an exponent: 2.0, 2.5,
// 0.000001, 1e-7, 100000000000000000000.0, 1e+21; true, false, null as words;
// arrays as [a, b] and objects as {key: value, ...}, member order kept and
// nothing quoted inside.
[[nodiscard]] QString plainText(const Json& value);
[[nodiscard]] std::string plainTextUtf8(const Json& value);

// Payload views, which never fail: the text under the key, where a missing,
// null or non-text value is absent; and any non-null value under the key in
// its plain text form.
[[nodiscard]] std::optional<QString> payloadText(const Json& payload, std::string_view key);
[[nodiscard]] std::optional<QString> payloadValue(const Json& payload, std::string_view key);

// Parses a JSON text; malformed text is a DecodeError.
[[nodiscard]] Json parse(std::string_view text);

// UTF-8 text of a JSON string value, as QString.
[[nodiscard]] QString toQString(const std::string& utf8);
[[nodiscard]] std::string toUtf8(const QString& text);

} // namespace models::json
