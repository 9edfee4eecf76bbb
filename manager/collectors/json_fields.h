/*
 * Declares the one helper the parsers use to build an event record; a caller that gives no payload
 * gets an empty JSON object rather than null.
 */
#pragma once

#include "manager/store/records.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace manager::collectors {

// The event records the parsers write.
class JsonFields final {
public:
  [[nodiscard]] static store::EventRecord
  event(const char* type, std::string summary, std::int64_t ms, bool retry,
        nlohmann::ordered_json payload = nlohmann::ordered_json::object());
};

} // namespace manager::collectors
