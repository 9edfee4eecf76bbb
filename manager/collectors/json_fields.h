#pragma once

#include "manager/store/records.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace manager::collectors {

// Tolerant reads of log lines' JSON: a missing key or a value of another type
// gives the empty value, never an exception.
class JsonFields final {
public:
  [[nodiscard]] static std::string str(const nlohmann::json& obj, const char* key);
  [[nodiscard]] static bool flag(const nlohmann::json& obj, const char* key);
  // A non-negative integer, else 0.
  [[nodiscard]] static std::int64_t count(const nlohmann::json& obj, const char* key);
  // A message's content as text: the string itself, or its text blocks joined.
  [[nodiscard]] static std::string textOf(const nlohmann::json& content, std::size_t maxBytes);
  [[nodiscard]] static store::EventRecord
  event(const char* type, std::string summary, std::int64_t ms, bool retry,
        nlohmann::ordered_json payload = nlohmann::ordered_json::object());
};

} // namespace manager::collectors
