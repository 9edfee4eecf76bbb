/*
 * Builds one task's figures from the stored rows. Reader::read loads the task row, then walks its
 * events in time order, grouping them per quarter hour by type, model and retry flag and summing
 * each group with EventQuarter::add. A quarter's groups are sorted before they are appended, so
 * events end up ordered by quarter and then by group. summarise derives the models, the retry
 * count and the token totals. sums() and the duration helpers then turn those into what the task
 * adds to the aggregates.
 */
#include "manager/store/task_figures.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/statement_cache.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace manager::store {

namespace {

constexpr const char* kTaskSql = R"sql(
  SELECT source_tool, COALESCE(agent_id, ''), status, repo_name, started_ms, ended_ms
  FROM tasks WHERE id = ?)sql";

// A task's events, found through the index on (task_id, source_key), in time
// order, and summed here a quarter hour at a time rather than grouped by SQL
// (settling the aggregates reads every task an ingestion writes to, twice).
constexpr const char* kEventsSql = R"sql(
  SELECT occurred_ms, event_type, COALESCE(model, ''), is_retry_signal, input_tokens,
         output_tokens, cache_write_tokens, cache_read_tokens, cost_usd
  FROM events WHERE task_id = ? ORDER BY occurred_ms)sql";

bool sameGroup(const EventQuarter& q, std::string_view eventType, std::string_view model,
               bool retry) {
  return q.retry == retry && q.eventType == eventType && q.model == model;
}

// Sort key within a quarter, so two reads of the same rows always give the same group order.
bool groupOrder(const EventQuarter& a, const EventQuarter& b) {
  return std::tie(a.eventType, a.model, a.retry) < std::tie(b.eventType, b.model, b.retry);
}

// Views the column's bytes without copying them. The view is valid only until the statement steps
// again, which is why a new group copies the text into its own strings.
std::string_view textOf(const sql::Column& column) {
  return {column.getText(), static_cast<std::size_t>(column.getBytes())};
}

} // namespace

// Uses the caller's cache when one is given, otherwise owns one. own_ is declared before
// statements_, so the reference binds to an already constructed cache.
TaskFigures::Reader::Reader(sql::Connection& db, StatementCache* cache)
    : own_(cache ? nullptr : std::make_unique<StatementCache>(db)),
      statements_(cache ? *cache : *own_) {}

TaskFigures::Reader::~Reader() = default;

TaskFigures TaskFigures::Reader::read(const std::string& taskId) {
  TaskFigures task;
  sql::Statement& row = statements_.get(kTaskSql);
  row.bind(1, taskId);
  // No such task: the statement is reset so the cached statement can be reused, and the result
  // returns with exists false.
  if (!row.executeStep()) {
    row.reset();
    return task;
  }
  task.exists = true;
  task.sourceTool = row.getColumn(0).getString();
  task.agentId = row.getColumn(1).getString();
  task.status = row.getColumn(2).getString();
  if (!row.getColumn(3).isNull()) {
    task.repoName = row.getColumn(3).getString();
  }
  task.startedMs = row.getColumn(4).getInt64();
  if (!row.getColumn(5).isNull()) {
    task.endedMs = row.getColumn(5).getInt64();
  }
  row.reset();

  sql::Statement& events = statements_.get(kEventsSql);
  events.bind(1, taskId);
  // The groups of the quarter hour being read; a later row's time is never
  // earlier, so a group is complete once its quarter ends.
  std::vector<EventQuarter> quarter;
  // quarterIndex starts at 0. If the first event falls in a later quarter, endQuarter flushes an
  // empty vector, which has no effect.
  std::int64_t quarterIndex = 0;
  const auto endQuarter = [&] {
    std::sort(quarter.begin(), quarter.end(), groupOrder);
    std::move(quarter.begin(), quarter.end(), std::back_inserter(task.events));
    quarter.clear();
  };
  while (events.executeStep()) {
    // Truncated towards zero, as SQL's integer division.
    const std::int64_t index = events.getColumn(0).getInt64() / kQuarterMs;
    if (index != quarterIndex) {
      endQuarter();
      quarterIndex = index;
    }
    const std::string_view eventType = textOf(events.getColumn(1));
    const std::string_view model = textOf(events.getColumn(2));
    const bool retry = events.getColumn(3).getInt() != 0;
    // Groups are found by linear search over the current quarter only.
    auto group = std::find_if(quarter.begin(), quarter.end(), [&](const EventQuarter& q) {
      return sameGroup(q, eventType, model, retry);
    });
    if (group == quarter.end()) {
      EventQuarter q;
      q.quarterMs = index * kQuarterMs;
      q.eventType = eventType;
      q.model = model;
      q.retry = retry;
      group = quarter.insert(quarter.end(), std::move(q));
    }
    // A NULL cost_usd marks an unpriced request, which add() counts in unpriced rather than adding
    // as 0.
    const sql::Column cost = events.getColumn(8);
    group->add(events.getColumn(4).getInt64(), events.getColumn(5).getInt64(),
               events.getColumn(6).getInt64(), events.getColumn(7).getInt64(),
               cost.isNull() ? std::nullopt : std::optional(cost.getDouble()));
  }
  // Flushes the last quarter. The reset then frees the cached statement for the next read.
  endQuarter();
  events.reset();
  task.summarise();
  return task;
}

// Recomputes everything from scratch, so calling it twice gives the same totals. Input counts
// fresh input plus cache writes and reads, and every total is added with
// ValueLimits::saturatingAdd. Retries count every event in a retry group, whatever its type.
void TaskFigures::summarise() {
  models.clear();
  retries = inputTokens = outputTokens = 0;
  for (const EventQuarter& q : events) {
    if (!q.model.empty()) {
      models.insert(q.model);
    }
    retries += q.retry ? q.events : 0;
    inputTokens = ValueLimits::saturatingAdd(
        inputTokens,
        ValueLimits::saturatingAdd(q.input, ValueLimits::saturatingAdd(q.cacheWrite, q.cacheRead)));
    outputTokens = ValueLimits::saturatingAdd(outputTokens, q.output);
  }
}

// tasks keeps its default of 1. retriedTasks is 1 when the task has any retry event.
TaskFigures::Sums TaskFigures::sums() const {
  Sums s;
  s.retriedTasks = retries > 0 ? 1 : 0;
  s.retries = retries;
  s.inputTokens = inputTokens;
  s.outputTokens = outputTokens;
  s.ended = endedMs ? 1 : 0;
  s.durationMs = durationMs();
  s.completed = status == "COMPLETED" ? 1 : 0;
  return s;
}

// An end before the start gives 0 rather than a negative duration.
std::int64_t TaskFigures::durationMs() const {
  return endedMs ? std::max<std::int64_t>(0, *endedMs - startedMs) : 0;
}

// Example: 240,000 ms is not below 60,000 but is below 300,000, so it falls in bucket 1 ("1-5m").
// The last bucket's bound is never tested; anything past the earlier bounds lands there.
int TaskFigures::durationBucket() const {
  if (!endedMs) {
    return -1;
  }
  const std::int64_t duration = durationMs();
  for (std::size_t i = 0; i + 1 < kDurationBuckets.size(); ++i) {
    if (duration < kDurationBuckets[i].upToMs) {
      return static_cast<int>(i);
    }
  }
  return static_cast<int>(kDurationBuckets.size()) - 1;
}

} // namespace manager::store
