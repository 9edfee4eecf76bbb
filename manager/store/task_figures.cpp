#include "manager/store/task_figures.h"

#include "manager/store/statement_cache.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>

namespace manager::store {

namespace {

constexpr const char* kTaskSql = R"sql(
  SELECT source_tool, COALESCE(agent_id, ''), status, repo_name, started_ms, ended_ms
  FROM tasks WHERE id = ?)sql";

// Read from the covering index on (task_id, occurred_ms, ...): no table rows.
const char* eventsSql() {
  static const std::string sql =
      std::string("SELECT e.occurred_ms / ?2, e.event_type, COALESCE(e.model, ''), "
                  "e.is_retry_signal, ") +
      kEventSumsSql +
      " FROM events e INDEXED BY events_by_task WHERE e.task_id = ?1 GROUP BY 1, 2, 3, 4";
  return sql.c_str();
}

} // namespace

TaskFigures::Reader::Reader(SQLite::Database& db, StatementCache* cache)
    : own_(cache ? nullptr : std::make_unique<StatementCache>(db)),
      statements_(cache ? *cache : *own_) {}

TaskFigures::Reader::~Reader() = default;

TaskFigures TaskFigures::Reader::read(const std::string& taskId) {
  TaskFigures task;
  SQLite::Statement& row = statements_.get(kTaskSql);
  row.bind(1, taskId);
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

  SQLite::Statement& events = statements_.get(eventsSql());
  events.bind(1, taskId);
  events.bind(2, kQuarterMs);
  while (events.executeStep()) {
    EventQuarter q;
    q.quarterMs = events.getColumn(0).getInt64() * kQuarterMs;
    q.eventType = events.getColumn(1).getString();
    q.model = events.getColumn(2).getString();
    q.retry = events.getColumn(3).getInt() != 0;
    q.events = events.getColumn(4).getInt64();
    q.input = events.getColumn(5).getInt64();
    q.output = events.getColumn(6).getInt64();
    q.cacheWrite = events.getColumn(7).getInt64();
    q.cacheRead = events.getColumn(8).getInt64();
    q.costUsd = events.getColumn(9).getDouble();
    q.unpriced = events.getColumn(10).getInt64();
    task.events.push_back(std::move(q));
  }
  events.reset();
  task.summarise();
  return task;
}

void TaskFigures::summarise() {
  models.clear();
  retries = inputTokens = outputTokens = 0;
  for (const EventQuarter& q : events) {
    if (!q.model.empty()) {
      models.insert(q.model);
    }
    retries += q.retry ? q.events : 0;
    inputTokens += q.input + q.cacheWrite + q.cacheRead;
    outputTokens += q.output;
  }
}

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

std::int64_t TaskFigures::durationMs() const {
  return endedMs ? std::max<std::int64_t>(0, *endedMs - startedMs) : 0;
}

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
