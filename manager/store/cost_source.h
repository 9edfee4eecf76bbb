#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

namespace manager::store {

// Where a cost shown in the API and the export comes from (CostFunction
// decides it): "prices" for our own price list, "agent" for the figure the
// agent itself recorded for a request we have no price for, "mixed" for a
// task with both; null when there is no cost (unpriced, or not a request).
class CostSource final {
public:
  static constexpr const char* kPrices = "prices";
  static constexpr const char* kAgent = "agent";
  static constexpr const char* kMixed = "mixed";

  [[nodiscard]] static nlohmann::ordered_json ofRequest(bool priced, bool byAgent) {
    if (!priced) {
      return nullptr;
    }
    return byAgent ? kAgent : kPrices;
  }

  // Of a task whose requests were priced `ours` times by our prices and
  // `agents` times by their agent's figure.
  [[nodiscard]] static nlohmann::ordered_json ofTask(std::int64_t ours, std::int64_t agents) {
    if (ours > 0 && agents > 0) {
      return kMixed;
    }
    if (agents > 0) {
      return kAgent;
    }
    return ours > 0 ? nlohmann::ordered_json(kPrices) : nlohmann::ordered_json(nullptr);
  }
};

} // namespace manager::store
