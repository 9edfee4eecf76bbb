/*
 * Implements the strict reading rules: every reader looks its key up through valueAt, returns the
 * fallback for an absent or null value, and otherwise throws a DecodeError through failType when
 * the JSON type differs. pickKey, arrayAt, readTextList and validate build on those readers;
 * plainText renders any value recursively, with reals laid out by formatReal; parse turns library
 * parse errors into DecodeError.
 */
#include "models/json_read.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace models::json {
namespace {

// A static null lets valueAt return a reference for a missing key without pointing at a temporary.
const Json& nullValue() {
  static const Json null;
  return null;
}

} // namespace

const char* typeName(const Json& value) {
  switch (value.type()) {
  case Json::value_t::string:
    return "string";
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
    return "integer";
  case Json::value_t::number_float:
    return "number";
  case Json::value_t::boolean:
    return "boolean";
  case Json::value_t::object:
    return "object";
  case Json::value_t::array:
    return "array";
  case Json::value_t::null:
  case Json::value_t::discarded:
    return "null";
  case Json::value_t::binary:
    return "binary";
  }
  return "unknown";
}

// E.g. key "count", expected "an integer", a string value: Type error: "count" must be an integer,
// not string.
void failType(std::string_view key, std::string_view expected, const Json& value) {
  throw DecodeError("Type error: \"" + std::string(key) + "\" must be " + std::string(expected) +
                    ", not " + typeName(value));
}

const Json& valueAt(const Json& object, std::string_view key) {
  // A non-object reads as having no keys, so every reader on it returns its fallback.
  if (!object.is_object()) {
    return nullValue();
  }
  const auto it = object.find(key);
  return it == object.end() ? nullValue() : *it;
}

const Json& requireObject(const Json& value, std::string_view what) {
  if (!value.is_object()) {
    failType(what, "an object", value);
  }
  return value;
}

std::int64_t readInt(const Json& object, std::string_view key, std::int64_t fallback) {
  const Json& value = valueAt(object, key);
  if (value.is_null()) {
    return fallback;
  }
  // The library counts signed and unsigned values as integers; a value parsed as 2.0 is a float
  // and fails here.
  if (!value.is_number_integer()) {
    failType(key, "an integer", value);
  }
  // A number above the 64-bit signed range is no integer this application can hold.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    failType(key, "an integer", value);
  }
  // Both checks above guarantee the value fits in a signed 64-bit integer.
  return value.get<std::int64_t>();
}

double readReal(const Json& object, std::string_view key, double fallback) {
  const Json& value = valueAt(object, key);
  if (value.is_null()) {
    return fallback;
  }
  // Integers pass too and are converted to double.
  if (!value.is_number()) {
    failType(key, "a number", value);
  }
  return value.get<double>();
}

QString readText(const Json& object, std::string_view key, const QString& fallback) {
  const Json& value = valueAt(object, key);
  if (value.is_null()) {
    return fallback;
  }
  if (!value.is_string()) {
    failType(key, "a string", value);
  }
  return toQString(value.get_ref<const std::string&>());
}

bool readBool(const Json& object, std::string_view key, bool fallback) {
  const Json& value = valueAt(object, key);
  if (value.is_null()) {
    return fallback;
  }
  if (!value.is_boolean()) {
    failType(key, "a boolean", value);
  }
  return value.get<bool>();
}

std::optional<QString> readOptionalText(const Json& object, std::string_view key) {
  const Json& value = valueAt(object, key);
  // Checked before readText so that absence gives nullopt, distinct from an empty string; readText
  // then applies the string rule.
  if (value.is_null()) {
    return std::nullopt;
  }
  return readText(object, key);
}

std::optional<bool> readOptionalBool(const Json& object, std::string_view key) {
  const Json& value = valueAt(object, key);
  if (value.is_null()) {
    return std::nullopt;
  }
  return readBool(object, key);
}

std::string_view pickKey(const Json& object, std::string_view first, std::string_view second) {
  // {"retry_count": null, "retryCount": 2} picks the second key; {"retry_count": "x"} picks the
  // first, and readInt then fails.
  return valueAt(object, first).is_null() ? second : first;
}

const Json* arrayAt(const Json& object, std::string_view key) {
  const Json& value = valueAt(object, key);
  if (value.is_null()) {
    return nullptr;
  }
  if (!value.is_array()) {
    failType(key, "an array", value);
  }
  return &value;
}

QStringList readTextList(const Json& object, std::string_view key) {
  QStringList texts;
  const Json* array = arrayAt(object, key);
  if (array == nullptr) {
    return texts;
  }
  texts.reserve(static_cast<qsizetype>(array->size()));
  for (const Json& element : *array) {
    // Elements of any type are accepted; an element [1, 2] becomes the text "[1, 2]".
    texts.push_back(plainText(element));
  }
  return texts;
}

// Results are discarded; the only effect is the DecodeError a reader throws.
void validate(const Json& object, std::string_view key, Kind kind) {
  switch (kind) {
  case Kind::Integer:
    static_cast<void>(readInt(object, key));
    return;
  case Kind::Real:
    static_cast<void>(readReal(object, key));
    return;
  case Kind::Text:
    static_cast<void>(readText(object, key));
    return;
  case Kind::Boolean:
    static_cast<void>(readBool(object, key));
    return;
  }
}

namespace {

// Shortest round-trip digits of a finite, non-zero magnitude, laid out as
// ECMAScript's Number-to-String does, with ".0" on integral fixed forms.
std::string formatReal(double value) {
  if (std::isnan(value) || std::isinf(value)) {
    // Parsed JSON never holds these; a value built in code might.
    return std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
  }
  if (value == 0.0) {
    // Negative zero keeps its sign.
    return std::signbit(value) ? "-0.0" : "0.0";
  }
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double; the
  // magnitude is used and the sign added later.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  // scientific is "d[.ddd]e[+-]NN".
  const std::size_t e = scientific.find('e');
  std::string digits = scientific.substr(0, e);
  if (digits.size() > 1) {
    // "1.2345e+02" leaves digits "12345" and exponent 2.
    digits.erase(1, 1); // the point
  }
  const int exponent = std::stoi(scientific.substr(e + 1));
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1; // position of the decimal point after the first n digits
  std::string text = value < 0 ? "-" : "";
  // Integral in fixed form: 1e20 has k = 1 and n = 21, giving "1" with twenty zeros and ".0"; 2.0
  // gives "2.0".
  if (k <= n && n <= 21) {
    text += digits + std::string(static_cast<std::size_t>(n - k), '0') + ".0";
  } else if (0 < n && n <= 21) {
    text += digits.substr(0, static_cast<std::size_t>(n)) + "." +
            digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    text += digits.substr(0, 1);
    if (k > 1) {
      text += "." + digits.substr(1);
    }
    text += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
  }
  return text;
}

void appendPlainText(std::string& out, const Json& value) {
  switch (value.type()) {
  case Json::value_t::string:
    out += value.get_ref<const std::string&>();
    return;
  case Json::value_t::number_integer:
    out += std::to_string(value.get<std::int64_t>());
    return;
  case Json::value_t::number_unsigned:
    out += std::to_string(value.get<std::uint64_t>());
    return;
  case Json::value_t::number_float:
    out += formatReal(value.get<double>());
    return;
  case Json::value_t::boolean:
    out += value.get<bool>() ? "true" : "false";
    return;
  case Json::value_t::array: {
    out += '[';
    bool first = true;
    for (const Json& element : value) {
      if (!first) {
        out += ", ";
      }
      first = false;
      appendPlainText(out, element);
    }
    out += ']';
    return;
  }
  case Json::value_t::object: {
    out += '{';
    bool first = true;
    // The ordered JSON type iterates members in the order they were parsed, and keys are written
    // unquoted.
    for (const auto& [key, member] : value.items()) {
      if (!first) {
        out += ", ";
      }
      first = false;
      out += key;
      out += ": ";
      appendPlainText(out, member);
    }
    out += '}';
    return;
  }
  case Json::value_t::null:
  case Json::value_t::discarded:
  // Binary values have no plain text form and show as null.
  case Json::value_t::binary:
    out += "null";
    return;
  }
}

} // namespace

std::string plainTextUtf8(const Json& value) {
  std::string out;
  appendPlainText(out, value);
  return out;
}

QString plainText(const Json& value) {
  return toQString(plainTextUtf8(value));
}

Json parse(std::string_view text) {
  try {
    // Only syntax errors are caught; the parsed value's shape is checked later by the readers.
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw DecodeError(std::string("Malformed JSON: ") + error.what());
  }
}

QString toQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toUtf8(const QString& text) {
  return text.toStdString();
}

std::optional<QString> payloadText(const Json& payload, std::string_view key) {
  const Json& value = valueAt(payload, key);
  // Never throws: a number or object under the key is absent, like a missing one.
  if (!value.is_string()) {
    return std::nullopt;
  }
  return toQString(value.get_ref<const std::string&>());
}

std::optional<QString> payloadValue(const Json& payload, std::string_view key) {
  const Json& value = valueAt(payload, key);
  // Unlike payloadText, numbers, booleans, arrays and objects come back as their plain text.
  if (value.is_null()) {
    return std::nullopt;
  }
  return plainText(value);
}

} // namespace models::json
