#pragma once

#include "manager/dashboard/dashboard_query.h"
#include "manager/dashboard/period_data.h"

#include <cstdint>
#include <optional>

namespace SQLite {
class Database;
}

namespace manager::dashboard {

// Reads what a period's figures need with a handful of grouped queries.
class PeriodLoader final {
public:
  explicit PeriodLoader(SQLite::Database& db) : db_(db) {}

  // Tasks started in [from, to] and events that happened in [from, to] (each
  // bound optional), of tasks matching the query's filters. The per-slot
  // counts and the models of each task are only read when `breakdowns` is set.
  [[nodiscard]] PeriodData load(const DashboardQuery& query, std::optional<std::int64_t> from,
                                std::optional<std::int64_t> to, bool breakdowns);
  [[nodiscard]] AvailableValues available(std::optional<std::int64_t> from,
                                          std::optional<std::int64_t> to);
  [[nodiscard]] std::vector<AgentStanding> agentStandings();

private:
  SQLite::Database& db_;
};

} // namespace manager::dashboard
