#pragma once

#include "manager/dashboard/dashboard_query.h"

#include <nlohmann/json.hpp>

namespace manager::store {
class Database;
}

namespace manager::dashboard {

class PriceTable;

// Estimated spend and tokens of a range's TOKEN_USAGE events (the same
// events and prices as the dashboard's cost) per local day, per model and
// per source tool.
class CostReport final {
public:
  CostReport(store::Database& db, const PriceTable& prices) : db_(db), prices_(prices) {}

  // {"totalCostUsd", "inputTokens", "outputTokens", "cacheWriteTokens",
  //  "cacheReadTokens", "requests", "byDay": [...], "byModel": [...],
  //  "byTool": [...]}; days in order, models and tools by cost, highest first.
  [[nodiscard]] nlohmann::ordered_json compute(const DashboardQuery& query);

private:
  store::Database& db_;
  const PriceTable& prices_;
};

} // namespace manager::dashboard
