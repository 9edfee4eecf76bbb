#pragma once

#include "manager/dashboard/dashboard_query.h"

#include <nlohmann/json.hpp>

namespace manager::store {
class Database;
}

namespace manager::dashboard {

// Estimated spend and tokens of a range's TOKEN_USAGE events (the same
// events and stored costs as the dashboard's) per local day, per model and
// per source tool.
class CostReport final {
public:
  explicit CostReport(store::Database& db) : db_(db) {}

  // {"totalCostUsd", "inputTokens", "outputTokens", "cacheWriteTokens",
  //  "cacheReadTokens", "requests", "unpricedRequests", "byDay": [...],
  //  "byModel": [...], "byTool": [...]}; days in order, models and tools by
  //  cost, highest first.
  [[nodiscard]] nlohmann::ordered_json compute(const DashboardQuery& query);

private:
  store::Database& db_;
};

} // namespace manager::dashboard
