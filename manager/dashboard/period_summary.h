#pragma once

#include "manager/dashboard/period_data.h"

#include <cstdint>

namespace manager::dashboard {

// The headline figures of one period; the same measures are computed for the
// chosen range and for the period of the same length before it.
struct PeriodSummary {
  std::int64_t taskCount = 0;
  std::int64_t activeCount = 0;
  std::int64_t completedCount = 0;
  std::int64_t abandonedCount = 0;
  std::int64_t totalRetries = 0;
  double avgRetries = 0;
  double retryRate = 0;
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::int64_t agentCount = 0;
  double estimatedCostUsd = 0;
  double avgSessionMinutes = 0;

  [[nodiscard]] static PeriodSummary of(const PeriodData& data);
};

} // namespace manager::dashboard
