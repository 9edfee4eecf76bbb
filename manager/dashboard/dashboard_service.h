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
  explicit DashboardService(store::Database& db,
                            PeriodLoader::Source source = PeriodLoader::Source::Aggregates)
      : db_(db), source_(source) {}
  [[nodiscard]] nlohmann::ordered_json compute(const DashboardQuery& query);

private:
  store::Database& db_;
  PeriodLoader::Source source_;
};

} // namespace manager::dashboard
