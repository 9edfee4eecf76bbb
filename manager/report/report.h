#pragma once

#include "manager/report/usage_sums.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace manager::report {

enum class ReportKind { Daily, Weekly, Monthly, Session, Blocks };

// A session's task.
struct SessionInfo {
  std::string title; // the task id when it has none
  std::string sourceTool;
  std::string project;      // repository name, else project folder; may be empty
  std::int64_t firstMs = 0; // its first and last request in the range
  std::int64_t lastMs = 0;
};

// The active billing block's pace: from its first request to its last, and
// what the block comes to at its end at that pace.
struct BurnRate {
  double tokensPerMinute = 0;
  double costUsdPerHour = 0;
  std::int64_t remainingMinutes = 0;
  std::int64_t projectedTokens = 0;
  double projectedCostUsd = 0;
};

struct BlockInfo {
  std::int64_t startMs = 0; // a whole UTC hour
  std::int64_t endMs = 0;   // exclusive: five hours later
  bool active = false;
  std::optional<std::int64_t> firstMs; // the active block's first and last request
  std::optional<std::int64_t> lastMs;
  std::optional<BurnRate> burn;
};

struct ReportRow {
  // The local day (YYYY-MM-DD), the week's Monday, the month (YYYY-MM), the
  // task id, or the block's start.
  std::string key;
  UsageSums sums;
  std::map<std::string, UsageSums> byModel; // "" is a request without a model
  std::optional<SessionInfo> session;
  std::optional<BlockInfo> block;
};

struct Report {
  ReportKind kind = ReportKind::Daily;
  std::vector<ReportRow> rows; // in time order
  UsageSums totals;
};

} // namespace manager::report
