#include "manager/report/usage_reader.h"

#include "manager/dashboard/event_range.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/query_hints.h"
#include "manager/store/rollup_delta.h"
#include "manager/util/local_calendar.h"

#include <algorithm>
#include <climits>
#include <map>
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

bool anyCount(const UsageSums& sums) {
  return sums.requests != 0 || sums.input != 0 || sums.output != 0 || sums.cacheWrite != 0 ||
         sums.cacheRead != 0 || sums.unpriced != 0;
}

// The aggregates' rows of TOKEN_USAGE per bucket and model of one span,
// for the buckets from the first to the last parameter given. The buckets
// are listed and looked up one by one: in a range the rows of every event
// type (and, unfiltered, of every tool and agent) would be read to find
// those of one type.
std::string rollupSql(sql::Connection& db, const ReportQuery& query) {
  std::string sql =
      "WITH RECURSIVE b(ms) AS (SELECT CAST(? AS BIGINT) UNION ALL "
      "SELECT ms + ? FROM b WHERE ms + ? <= ?) "
      "SELECT r.bucket_ms, r.model, SUM(r.events), SUM(r.input_tokens), SUM(r.output_tokens), "
      "SUM(r.cache_write_tokens), SUM(r.cache_read_tokens), COALESCE(SUM(r.cost_usd), 0.0), "
      "SUM(r.unpriced) FROM b" +
      std::string(store::joinInOrder(db)) +
      "event_rollup r ON r.bucket_ms = b.ms WHERE r.via_model = '' AND r.scope = ? "
      "AND r.span_ms = ?";
  if (!query.sourceTool && !query.agentId) {
    sql += " AND r.source_tool = '' AND r.agent_id = ''";
  }
  if (query.sourceTool) {
    sql += " AND r.source_tool = ?";
  }
  if (query.agentId) {
    sql += " AND r.agent_id = ?";
  }
  return sql + " AND r.event_type = 'TOKEN_USAGE' GROUP BY r.bucket_ms, r.model";
}

} // namespace

// One read: the query, its zone's calendar and the statements it runs again
// and again (once per day a local midnight cuts).
struct UsageReader::Reading {
  const ReportQuery& query;
  Fit fit;
  util::LocalCalendar::Many calendar;
  std::unique_ptr<sql::Statement> hourRows;
  std::unique_ptr<sql::Statement> windowEvents;

  [[nodiscard]] std::int64_t scope() const {
    return query.sourceTool || query.agentId ? store::RollupDelta::PerToolAndAgent
                                             : store::RollupDelta::AllToolsAndAgents;
  }

  // Binds a rollup statement's parameters: the buckets of `span` from the
  // one holding `from` to the one holding `to`.
  void bindRollup(sql::Statement& st, std::int64_t span, std::int64_t from, std::int64_t to) const {
    st.reset();
    int i = 1;
    st.bind(i++, floorTo(from, span));
    st.bind(i++, span);
    st.bind(i++, span);
    st.bind(i++, to);
    st.bind(i++, scope());
    st.bind(i++, span);
    if (query.sourceTool) {
      st.bind(i++, *query.sourceTool);
    }
    if (query.agentId) {
      st.bind(i++, *query.agentId);
    }
  }

  // The one local midnight inside the UTC day `day`, when it has exactly one
  // and it falls on a quarter hour.
  std::optional<std::int64_t> midnightWithin(std::int64_t day) {
    const std::string first = calendar.day(day);
    const std::string last = calendar.day(day + kDayMs - 1);
    if (first == last) {
      return std::nullopt;
    }
    // The first quarter of another local day: days only move forward.
    std::int64_t lo = 1;
    std::int64_t hi = kDayMs / kQuarterMs - 1;
    while (lo < hi) {
      const std::int64_t mid = (lo + hi) / 2;
      if (calendar.day(day + mid * kQuarterMs) != first) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    const std::int64_t midnight = day + lo * kQuarterMs;
    if (calendar.day(midnight - 1) != first || calendar.day(midnight) != last) {
      return std::nullopt;
    }
    return midnight;
  }
};

UsageReader::UsageReader(sql::Connection& db, Source source) : db_(db), source_(source) {}
UsageReader::~UsageReader() = default;

std::vector<UsageReader::Slice> UsageReader::read(const ReportQuery& query, Fit fit) {
  std::vector<Slice> slices;
  Reading reading{query, fit, {}, nullptr, nullptr};
  if (source_ == Source::Events || query.model || query.project) {
    events(reading, query.fromMs, query.toMs, slices);
  } else if (fit == Fit::LocalDay) {
    days(reading, slices);
  } else if (const auto held = heldDays(reading)) {
    hours(reading, query.fromMs.value_or(held->first),
          query.toMs.value_or(held->second + kDayMs - 1), slices);
  }
  return slices;
}

std::optional<std::pair<std::int64_t, std::int64_t>> UsageReader::heldDays(const Reading& reading) {
  sql::Statement bounds(db_, "SELECT MIN(bucket_ms), MAX(bucket_ms) FROM event_rollup "
                             "WHERE via_model = '' AND scope = ? AND span_ms = ?");
  bounds.bind(1, reading.scope());
  bounds.bind(2, kDayMs);
  if (!bounds.executeStep() || bounds.isColumnNull(0)) {
    return std::nullopt;
  }
  return std::pair(bounds.getColumn(0).getInt64(), bounds.getColumn(1).getInt64());
}

void UsageReader::days(Reading& reading, std::vector<Slice>& into) {
  const ReportQuery& query = reading.query;
  const std::optional<std::pair<std::int64_t, std::int64_t>> held = heldDays(reading);
  if (!held) {
    return;
  }
  const std::int64_t from = query.fromMs.value_or(held->first);
  const std::int64_t to = query.toMs.value_or(held->second + kDayMs - 1);
  std::map<std::int64_t, std::map<std::string, UsageSums>> byDay;
  {
    sql::Statement rows(db_, rollupSql(db_, query));
    reading.bindRollup(rows, kDayMs, std::max(from, held->first), std::min(to, held->second));
    while (rows.executeStep()) {
      byDay[rows.getColumn(0).getInt64()][rows.getColumn(1).getString()] = sumsAt(rows, 2);
    }
  }
  for (auto& [day, models] : byDay) {
    const std::int64_t last = day + kDayMs - 1;
    if (day < from || last > to) {
      hours(reading, std::max(day, from), std::min(last, to), into);
      continue;
    }
    const std::optional<std::int64_t> midnight = reading.midnightWithin(day);
    if (!midnight && reading.calendar.day(day) != reading.calendar.day(last)) {
      hours(reading, day, last, into);
      continue;
    }
    // A day in one local day, or what is left of it once its shorter side
    // (read from the hours) is taken away.
    std::int64_t restAt = day;
    if (midnight) {
      const bool earlyShorter = *midnight - day <= last + 1 - *midnight;
      std::vector<Slice> shorter;
      if (earlyShorter) {
        hours(reading, day, *midnight - 1, shorter);
        restAt = last;
      } else {
        hours(reading, *midnight, last, shorter);
      }
      for (Slice& slice : shorter) {
        models[slice.model] -= slice.sums;
        into.push_back(std::move(slice));
      }
    }
    for (auto& [model, sums] : models) {
      if (anyCount(sums)) {
        into.push_back(Slice{restAt, model, sums});
      }
    }
  }
}

void UsageReader::hours(Reading& reading, std::int64_t from, std::int64_t to,
                        std::vector<Slice>& into) {
  if (!reading.hourRows) {
    reading.hourRows = std::make_unique<sql::Statement>(db_, rollupSql(db_, reading.query));
  }
  sql::Statement& rows = *reading.hourRows;
  reading.bindRollup(rows, kHourMs, from, to);
  std::set<std::int64_t> cut; // hours read again from the events
  while (rows.executeStep()) {
    const std::int64_t hour = rows.getColumn(0).getInt64();
    const std::int64_t last = hour + kHourMs - 1;
    if (hour < from || last > to ||
        (reading.fit == Fit::LocalDay &&
         reading.calendar.day(hour) != reading.calendar.day(last))) {
      cut.insert(hour);
      continue;
    }
    into.push_back(Slice{hour, rows.getColumn(1).getString(), sumsAt(rows, 2)});
  }
  for (const std::int64_t hour : cut) {
    events(reading, std::max(hour, from), std::min(hour + kHourMs - 1, to), into);
  }
}

void UsageReader::events(Reading& reading, std::optional<std::int64_t> from,
                         std::optional<std::int64_t> to, std::vector<Slice>& into) {
  const dashboard::EventRange range(db_, from, to, reading.query.taskFilter());
  const bool window = from && to;
  std::unique_ptr<sql::Statement> once;
  if (!window || !reading.windowEvents) {
    auto statement = std::make_unique<sql::Statement>(
        db_, "SELECT e.occurred_ms / ?, COALESCE(e.model, ''), COUNT(*), "
             "SUM(e.input_tokens), SUM(e.output_tokens), "
             "SUM(e.cache_write_tokens), SUM(e.cache_read_tokens), "
             "COALESCE(SUM(e.cost_usd), 0.0), "
             "SUM(CASE WHEN e.cost_usd IS NULL THEN 1 ELSE 0 END)" +
                 range.fromWhere() + " AND e.event_type = 'TOKEN_USAGE' GROUP BY 1, 2");
    // Every window (both ends given) reads with the same text: kept.
    (window ? reading.windowEvents : once) = std::move(statement);
  }
  sql::Statement& rows = window ? *reading.windowEvents : *once;
  rows.reset();
  rows.bind(1, kQuarterMs);
  range.bind(rows, 2);
  while (rows.executeStep()) {
    into.push_back(Slice{rows.getColumn(0).getInt64() * kQuarterMs, rows.getColumn(1).getString(),
                         sumsAt(rows, 2)});
  }
}

} // namespace manager::report
