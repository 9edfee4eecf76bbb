#include "manager/dashboard/dashboard_service.h"

#include "manager/dashboard/dashboard_builder.h"
#include "manager/dashboard/period_loader.h"
#include "manager/sql/connection.h"
#include "manager/sql/transaction.h"
#include "manager/store/database.h"

namespace manager::dashboard {

nlohmann::ordered_json DashboardService::compute(const DashboardQuery& query) {
  DashboardInputs inputs;
  inputs.query = query;
  // Read before the snapshot: a write between the two leaves the cache's
  // entries of this request under an older generation, never the reverse.
  const std::uint64_t generation = db_.generation();
  db_.read([&](sql::Connection& db) {
    // One read transaction: every query sees the same snapshot of the WAL.
    sql::Transaction snapshot(db, sql::Connection::Begin::ReadSnapshot);
    PeriodLoader loader(db, source_, cache_, generation);
    std::optional<std::int64_t> to;
    if (query.fromMs) {
      to = query.nowMs;
    }
    inputs.current = loader.load(query, query.fromMs, to, true);
    if (query.fromMs) {
      const std::int64_t length = std::max<std::int64_t>(0, query.nowMs - *query.fromMs);
      // [from - length, from): the previous period ends just before this one starts.
      const PeriodData previous =
          loader.load(query, *query.fromMs - length, *query.fromMs - 1, false);
      inputs.previous = PeriodSummary::of(previous);
    }
    const bool filtered = query.sourceTool || query.agentId || query.model;
    inputs.available = loader.available(query.fromMs, to, filtered ? nullptr : &inputs.current);
    inputs.standings = loader.agentStandings();
    snapshot.commit();
  });
  return DashboardBuilder::build(inputs);
}

} // namespace manager::dashboard
