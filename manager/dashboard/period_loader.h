#pragma once

#include "manager/dashboard/dashboard_query.h"
#include "manager/dashboard/period_data.h"

#include <cstdint>
#include <optional>

namespace SQLite {
class Database;
}

namespace manager::dashboard {

struct RangePieces;

// Reads what a period's figures need from the store's aggregates (and, for
// the minutes at either end of the range, from the tasks and events).
class PeriodLoader final {
public:
  // Where the figures come from: the aggregates, or (the reference the
  // aggregates are checked against) the tasks and events alone.
  enum class Source { Aggregates, Events };

  explicit PeriodLoader(SQLite::Database& db, Source source = Source::Aggregates)
      : db_(db), source_(source) {}

  // Tasks started in [from, to] and events that happened in [from, to] (each
  // bound optional), of tasks matching the query's filters. Repositories,
  // models, quarter hours and the most retried tasks are only read when
  // `breakdowns` is set.
  [[nodiscard]] PeriodData load(const DashboardQuery& query, std::optional<std::int64_t> from,
                                std::optional<std::int64_t> to, bool breakdowns);
  // The filter choices of [from, to]: `unfiltered` is that range's data
  // loaded without filters, when the caller has it.
  [[nodiscard]] AvailableValues available(std::optional<std::int64_t> from,
                                          std::optional<std::int64_t> to,
                                          const PeriodData* unfiltered = nullptr);
  [[nodiscard]] std::vector<AgentStanding> agentStandings();

private:
  class Reader;
  SQLite::Database& db_;
  Source source_;
};

} // namespace manager::dashboard
