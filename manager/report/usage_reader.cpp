#include "manager/report/usage_reader.h"

#include "manager/dashboard/event_range.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/rollup_delta.h"
#include "manager/util/local_calendar.h"

#include <algorithm>
#include <set>

namespace manager::report {

namespace {

std::int64_t floorTo(std::int64_t ms, std::int64_t span) {
  const std::int64_t q = ms / span;
  return (ms % span < 0 ? q - 1 : q) * span;
}

// Columns `first`.. of a row: requests, the four token kinds, cost, unpriced.
UsageSums sumsAt(const sql::Statement& row, int first) {
  UsageSums sums;
  sums.requests = row.getColumn(first).getInt64();
  sums.input = row.getColumn(first + 1).getInt64();
  sums.output = row.getColumn(first + 2).getInt64();
  sums.cacheWrite = row.getColumn(first + 3).getInt64();
  sums.cacheRead = row.getColumn(first + 4).getInt64();
  sums.costUsd = row.getColumn(first + 5).getDouble();
  sums.unpriced = row.getColumn(first + 6).getInt64();
  return sums;
}

} // namespace

std::vector<UsageReader::Slice> UsageReader::read(const ReportQuery& query, Fit fit) {
  std::vector<Slice> slices;
  // Hour rows are kept for all tasks only, not per model a task used, and
  // know nothing of projects.
  if (source_ == Source::Events || query.model || query.project) {
    readEvents(query, query.fromMs, query.toMs, slices);
    return slices;
  }
  std::string sql = "SELECT bucket_ms, model, SUM(events), SUM(input_tokens), SUM(output_tokens), "
                    "SUM(cache_write_tokens), SUM(cache_read_tokens), "
                    "COALESCE(SUM(cost_usd), 0.0), SUM(unpriced) FROM event_rollup "
                    "WHERE via_model = '' AND scope = ? AND span_ms = ? "
                    "AND event_type = 'TOKEN_USAGE'";
  if (query.fromMs) {
    sql += " AND bucket_ms >= ?";
  }
  if (query.toMs) {
    sql += " AND bucket_ms <= ?";
  }
  if (query.sourceTool) {
    sql += " AND source_tool = ?";
  }
  if (query.agentId) {
    sql += " AND agent_id = ?";
  }
  sql += " GROUP BY bucket_ms, model";
  sql::Statement rows(db_, sql);
  int i = 1;
  rows.bind(i++, static_cast<std::int64_t>(query.sourceTool || query.agentId
                                                ? store::RollupDelta::PerToolAndAgent
                                                : store::RollupDelta::AllToolsAndAgents));
  rows.bind(i++, kHourMs);
  if (query.fromMs) {
    rows.bind(i++, floorTo(*query.fromMs, kHourMs));
  }
  if (query.toMs) {
    rows.bind(i++, *query.toMs);
  }
  if (query.sourceTool) {
    rows.bind(i++, *query.sourceTool);
  }
  if (query.agentId) {
    rows.bind(i++, *query.agentId);
  }

  util::LocalCalendar::Many calendar;
  std::set<std::int64_t> cut; // hours read again from the events
  while (rows.executeStep()) {
    const std::int64_t hour = rows.getColumn(0).getInt64();
    const std::int64_t last = hour + kHourMs - 1;
    const bool inRange = (!query.fromMs || hour >= *query.fromMs) &&
                         (!query.toMs || last <= *query.toMs);
    if (!inRange || (fit == Fit::LocalDay && calendar.day(hour) != calendar.day(last))) {
      cut.insert(hour);
      continue;
    }
    slices.push_back(Slice{hour, rows.getColumn(1).getString(), sumsAt(rows, 2)});
  }
  for (const std::int64_t hour : cut) {
    const std::int64_t from = query.fromMs ? std::max(hour, *query.fromMs) : hour;
    const std::int64_t to = query.toMs ? std::min(hour + kHourMs - 1, *query.toMs) : hour + kHourMs - 1;
    readEvents(query, from, to, slices);
  }
  return slices;
}

void UsageReader::readEvents(const ReportQuery& query, std::optional<std::int64_t> fromMs,
                             std::optional<std::int64_t> toMs, std::vector<Slice>& into) {
  const dashboard::EventRange range(fromMs, toMs, query.taskFilter());
  sql::Statement rows(db_, "SELECT e.occurred_ms / ?, COALESCE(e.model, ''), COUNT(*), "
                           "SUM(e.input_tokens), SUM(e.output_tokens), "
                           "SUM(e.cache_write_tokens), SUM(e.cache_read_tokens), "
                           "COALESCE(SUM(e.cost_usd), 0.0), "
                           "SUM(CASE WHEN e.cost_usd IS NULL THEN 1 ELSE 0 END)" +
                               range.fromWhere() +
                               " AND e.event_type = 'TOKEN_USAGE' GROUP BY 1, 2");
  rows.bind(1, kQuarterMs);
  range.bind(rows, 2);
  while (rows.executeStep()) {
    into.push_back(Slice{rows.getColumn(0).getInt64() * kQuarterMs, rows.getColumn(1).getString(),
                         sumsAt(rows, 2)});
  }
}

} // namespace manager::report
