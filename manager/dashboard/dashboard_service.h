#pragma once

#include "manager/dashboard/dashboard_query.h"

#include <nlohmann/json.hpp>

namespace manager::store {
class Database;
}

namespace manager::dashboard {

class PriceTable;

// Answers a dashboard request from the store: the range's figures, the
// previous period's, and the filter chips' choices, all read in one snapshot.
class DashboardService final {
public:
  DashboardService(store::Database& db, const PriceTable& prices) : db_(db), prices_(prices) {}
  [[nodiscard]] nlohmann::ordered_json compute(const DashboardQuery& query);

private:
  store::Database& db_;
  const PriceTable& prices_;
};

} // namespace manager::dashboard
