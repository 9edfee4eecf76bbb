#pragma once

#include "manager/dashboard/dashboard_query.h"

#include <nlohmann/json.hpp>

namespace manager::store {
class Database;
}

namespace manager::dashboard {

// Answers a dashboard request from the store: the range's figures, the
// previous period's, and the filter chips' choices, all read in one snapshot.
class DashboardService final {
public:
  explicit DashboardService(store::Database& db) : db_(db) {}
  [[nodiscard]] nlohmann::ordered_json compute(const DashboardQuery& query);

private:
  store::Database& db_;
};

} // namespace manager::dashboard
