#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace manager::dashboard {

// One dashboard request: the range [fromMs, nowMs] (all time without fromMs)
// and the optional filters.
struct DashboardQuery {
  std::optional<std::int64_t> fromMs;
  std::int64_t nowMs = 0;
  std::optional<std::string> sourceTool;
  std::optional<std::string> agentId;
  std::optional<std::string> model;
};

} // namespace manager::dashboard
