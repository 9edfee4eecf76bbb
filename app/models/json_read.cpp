#include "models/json_read.h"

#include <string>

namespace models::json {
namespace {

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

void failType(std::string_view key, std::string_view expected, const Json& value) {
  throw DecodeError("Type error: \"" + std::string(key) + "\" must be " + std::string(expected) +
                    ", not " + typeName(value));
}

const Json& valueAt(const Json& object, std::string_view key) {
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
  if (!value.is_number_integer()) {
    failType(key, "an integer", value);
  }
  return value.get<std::int64_t>();
}

double readReal(const Json& object, std::string_view key, double fallback) {
  const Json& value = valueAt(object, key);
  if (value.is_null()) {
    return fallback;
  }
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
  if (value.is_null()) {
    return std::nullopt;
  }
  return readText(object, key);
}

Json parse(std::string_view text) {
  try {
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

} // namespace models::json
