#pragma once

#include "manager/dashboard/dashboard_query.h"
#include "manager/dashboard/period_data.h"
#include "manager/dashboard/period_summary.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace manager::dashboard {

// Everything a dashboard body is computed from.
struct DashboardInputs {
  DashboardQuery query;
  PeriodData current;
  PeriodSummary previous; // all zero for an unbounded range
  AvailableValues available;
  std::vector<AgentStanding> standings;
};

// Turns the loaded period data into the dashboard body. Pure: no clock, no
// database, so every figure can be checked on hand-built inputs.
class DashboardBuilder final {
public:
  // Days of the trend charts, at most (the most recent ones are kept).
  static constexpr std::size_t kMaxTrendDays = 366;

  [[nodiscard]] static nlohmann::ordered_json build(const DashboardInputs& inputs);
};

} // namespace manager::dashboard
