#pragma once

#include "manager/dashboard/dashboard_query.h"
#include "manager/dashboard/period_loader.h"

#include <nlohmann/json.hpp>

namespace manager::store {
class Database;
}

namespace manager::dashboard {

// Answers a dashboard request from the store: the range's figures, the
// previous period's, and the filter chips' choices, all read in one snapshot.
class DashboardService final {
public:
  // `cache` (when given) keeps the sums of whole hours, days and blocks
  // between requests.
  explicit DashboardService(store::Database& db,
                            PeriodLoader::Source source = PeriodLoader::Source::Aggregates,
                            PeriodLoader::Cache* cache = nullptr)
      : db_(db), source_(source), cache_(cache) {}
  [[nodiscard]] nlohmann::ordered_json compute(const DashboardQuery& query);

private:
  store::Database& db_;
  PeriodLoader::Source source_;
  PeriodLoader::Cache* cache_;
};

} // namespace manager::dashboard
