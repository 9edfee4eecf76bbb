/*
 * Builds usage reports from the store. Daily, weekly and monthly rows and billing blocks come from
 * UsageReader slices; session rows come straight from SQL, one group per task and model. Each path
 * fills rows whose totals and per-model sums grow through addTo, puts them in time order and
 * passes them to finished, which adds the grand totals. For the block that holds query.nowMs, a
 * second query measures the span of its requests to give a burn rate.
 */
#include "manager/report/report_builder.h"

#include "manager/dashboard/event_range.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/util/local_calendar.h"
#include "manager/util/timestamps.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace manager::report {

namespace {

constexpr std::int64_t kMinuteMs = 60'000;

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian
// calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // ends its year.
  y -= m <= 2 ? 1 : 0;
  // This rounds down for negative years, so the era is right before year 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The day of the year is counted from March 1: for March 1, (153*0+2)/5+1-1 = 0.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01, y=1969, era=4, yoe=369,
  // doy=306, doe=135080, and 4*146097+135080-719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string civilText(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // The subtractions undo the leap days of the 4-, 100- and 400-year cycles before dividing by
  // 365.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // March-based months are turned back into 1 to 12, and the year moves up for January and
  // February.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return text;
}

void addTo(ReportRow& row, const std::string& model, const UsageSums& sums) {
  row.sums += sums;
  row.byModel[model] += sums;
}

Report finished(ReportKind kind, std::vector<ReportRow> rows) {
  Report report;
  report.kind = kind;
  report.rows = std::move(rows);
  for (const ReportRow& row : report.rows) {
    report.totals += row.sums;
  }
  return report;
}

} // namespace

std::string ReportBuilder::weekOf(const std::string& day) {
  unsigned y = 0;
  unsigned m = 0;
  unsigned d = 0;
  // A key that is not a YYYY-MM-DD date is returned unchanged.
  if (std::sscanf(day.c_str(), "%4u-%2u-%2u", &y, &m, &d) != 3) {
    return day;
  }
  const std::int64_t days = daysFromCivil(y, m, d);
  // 1970-01-01 was a Thursday: day 0 is weekday 3 counted from Monday.
  const std::int64_t weekday = ((days + 3) % 7 + 7) % 7;
  return civilText(days - weekday);
}

Report ReportBuilder::build(ReportKind kind, const ReportQuery& query) {
  switch (kind) {
  case ReportKind::Session:
    return sessions(query);
  case ReportKind::Blocks:
    return blocks(query);
  case ReportKind::Daily:
  case ReportKind::Weekly:
  case ReportKind::Monthly:
    break;
  }
  return periods(kind, query);
}

Report ReportBuilder::periods(ReportKind kind, const ReportQuery& query) {
  UsageReader reader(db_, source_);
  util::LocalCalendar::Many calendar;
  std::map<std::string, ReportRow> rows;
  for (const UsageReader::Slice& slice : reader.read(query, UsageReader::Fit::LocalDay)) {
    std::string key = calendar.day(slice.startMs);
    if (kind == ReportKind::Weekly) {
      key = weekOf(key);
    } else if (kind == ReportKind::Monthly) {
      // The first seven characters, YYYY-MM, name the month.
      key.resize(7);
    }
    // std::map orders the keys as text, which is time order for zero-padded dates.
    ReportRow& row = rows[key];
    row.key = key;
    addTo(row, slice.model, slice.sums);
  }
  std::vector<ReportRow> ordered;
  ordered.reserve(rows.size());
  for (auto& entry : rows) {
    ordered.push_back(std::move(entry.second));
  }
  return finished(kind, std::move(ordered));
}

Report ReportBuilder::sessions(const ReportQuery& query) {
  const dashboard::EventRange range(db_, query.fromMs, query.toMs, query.taskFilter());
  // Rows are grouped by task and model, so one task arrives over several rows, and byTask merges
  // them.
  sql::Statement rows(db_, "SELECT t.id, t.title, t.source_tool, t.repo_name, t.project_root, "
                           "COALESCE(e.model, ''), MIN(e.occurred_ms), MAX(e.occurred_ms), "
                           "COUNT(*), SUM(e.input_tokens), SUM(e.output_tokens), "
                           "SUM(e.cache_write_tokens), SUM(e.cache_read_tokens), "
                           "COALESCE(SUM(e.cost_usd), 0.0), "
                           "SUM(CASE WHEN e.cost_usd IS NULL THEN 1 ELSE 0 END)" +
                               range.fromWhere() +
                               " AND e.event_type = 'TOKEN_USAGE' "
                               "GROUP BY t.id, t.title, t.source_tool, t.repo_name, "
                               "t.project_root, e.model");
  range.bind(rows);
  std::map<std::string, ReportRow> byTask;
  while (rows.executeStep()) {
    const std::string id = rows.getColumn(0).getString();
    ReportRow& row = byTask[id];
    if (!row.session) {
      row.key = id;
      SessionInfo info;
      // A task without a title is shown by its id.
      info.title = rows.isColumnNull(1) ? id : rows.getColumn(1).getString();
      info.sourceTool = rows.getColumn(2).getString();
      info.project = !rows.isColumnNull(3)   ? rows.getColumn(3).getString()
                     : !rows.isColumnNull(4) ? rows.getColumn(4).getString()
                                             : std::string();
      info.firstMs = rows.getColumn(6).getInt64();
      info.lastMs = rows.getColumn(7).getInt64();
      row.session = info;
    }
    // Later rows of the task widen its first and last times.
    row.session->firstMs = std::min(row.session->firstMs, rows.getColumn(6).getInt64());
    row.session->lastMs = std::max(row.session->lastMs, rows.getColumn(7).getInt64());
    UsageSums sums;
    sums.requests = rows.getColumn(8).getInt64();
    sums.input = rows.getColumn(9).getInt64();
    sums.output = rows.getColumn(10).getInt64();
    sums.cacheWrite = rows.getColumn(11).getInt64();
    sums.cacheRead = rows.getColumn(12).getInt64();
    // COALESCE makes unpriced requests add no cost, and the next column counts them.
    sums.costUsd = rows.getColumn(13).getDouble();
    sums.unpriced = rows.getColumn(14).getInt64();
    addTo(row, rows.getColumn(5).getString(), sums);
  }
  // The most recent session last, next to the totals.
  std::vector<std::pair<std::int64_t, ReportRow*>> order;
  order.reserve(byTask.size());
  for (auto& entry : byTask) {
    order.emplace_back(entry.second.session->lastMs, &entry.second);
  }
  // stable_sort keeps task-id order among sessions that share a last time.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ReportRow> ordered;
  ordered.reserve(order.size());
  for (const auto& entry : order) {
    // The map's nodes stay put, so the pointers are still valid; each row is moved out once.
    ordered.push_back(std::move(*entry.second));
  }
  return finished(ReportKind::Session, std::move(ordered));
}

Report ReportBuilder::blocks(const ReportQuery& query) {
  UsageReader reader(db_, source_);
  std::vector<UsageReader::Slice> slices = reader.read(query, UsageReader::Fit::Hour);
  // Blocks are opened greedily, which needs the slices in start order.
  std::sort(slices.begin(), slices.end(),
            [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
  std::vector<ReportRow> rows;
  for (const UsageReader::Slice& slice : slices) {
    // A slice at or past the current block's end opens a new block at its own whole hour. For
    // example, a first slice at 09:30 gives a 09:00–14:00 block, and a slice at 14:00 opens the
    // next block.
    if (rows.empty() || slice.startMs >= rows.back().block->endMs) {
      ReportRow row;
      BlockInfo block;
      block.startMs = slice.startMs - slice.startMs % UsageReader::kHourMs;
      block.endMs = block.startMs + kBlockMs;
      row.key = util::Timestamps::format(block.startMs);
      row.block = block;
      rows.push_back(std::move(row));
    }
    addTo(rows.back(), slice.model, slice.sums);
  }
  if (!rows.empty()) {
    ReportRow& last = rows.back();
    // Only the last block can be active, and only while nowMs falls inside it.
    if (query.nowMs >= last.block->startMs && query.nowMs < last.block->endMs) {
      burnRate(query, *last.block, last.sums);
    }
  }
  return finished(ReportKind::Blocks, std::move(rows));
}

void ReportBuilder::burnRate(const ReportQuery& query, BlockInfo& block, const UsageSums& sums) {
  block.active = true;
  // The span query is clamped to the block, whose end is exclusive, and to the query's own range.
  const std::int64_t to = query.toMs ? std::min(*query.toMs, block.endMs - 1) : block.endMs - 1;
  const dashboard::EventRange range(db_,
                                    std::max(block.startMs, query.fromMs.value_or(block.startMs)),
                                    to, query.taskFilter());
  sql::Statement span(db_, "SELECT MIN(e.occurred_ms), MAX(e.occurred_ms)" + range.fromWhere() +
                               " AND e.event_type = 'TOKEN_USAGE'");
  range.bind(span);
  // A block without requests stays active but gets no span and no burn rate.
  if (!span.executeStep() || span.isColumnNull(0)) {
    return;
  }
  block.firstMs = span.getColumn(0).getInt64();
  block.lastMs = span.getColumn(1).getInt64();
  // At least a minute: one request alone has no pace of its own.
  const double minutes =
      std::max(1.0, static_cast<double>(*block.lastMs - *block.firstMs) / kMinuteMs);
  BurnRate burn;
  burn.tokensPerMinute = static_cast<double>(sums.total()) / minutes;
  burn.costUsdPerHour = sums.costUsd / minutes * 60;
  // Whole minutes left, rounded down, never below zero.
  burn.remainingMinutes = std::max<std::int64_t>(0, (block.endMs - query.nowMs) / kMinuteMs);
  // The projection adds the current pace for the minutes left: at 2000 a minute with 120 minutes
  // left, that is 240000 more tokens.
  burn.projectedTokens =
      sums.total() + static_cast<std::int64_t>(burn.tokensPerMinute * burn.remainingMinutes);
  burn.projectedCostUsd = sums.costUsd + burn.costUsdPerHour * burn.remainingMinutes / 60;
  block.burn = burn;
}

} // namespace manager::report
