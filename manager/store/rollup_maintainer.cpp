/*
 * Keeps each task's stored totals, model list and the aggregate tables in step with its events. A
 * maintainer snapshots each task on watch(); settle() re-reads every watched task and adds the old
 * figures with sign -1 and the new with +1 to a RollupDelta. It then saves changed totals and
 * models, stamps the watched tasks with the revision, clears its state and writes the delta. The
 * static rebuild() wipes the derived data and re-adds every task. The static differences() adds
 * the stored rows, subtracts a recomputation and reports whatever does not cancel.
 */
#include "manager/store/rollup_maintainer.h"

#include "manager/sql/array_literal.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/rollup_delta.h"
#include "manager/store/statement_cache.h"

#include <stdexcept>
#include <string>

namespace manager::store {

namespace {

constexpr const char* kSaveTotals =
    "UPDATE tasks SET retry_count = ?, input_tokens = ?, output_tokens = ? WHERE id = ?";
constexpr const char* kAddModel =
    "INSERT INTO task_models (task_id, model) VALUES (?, ?) ON CONFLICT DO NOTHING";
// The counter is stored as text, so it is cast to BIGINT to add one and back to TEXT; RETURNING
// hands back the new value from the same statement.
constexpr const char* kNextRevision =
    "UPDATE store_meta SET value = CAST(CAST(value AS BIGINT) + 1 AS TEXT) "
    "WHERE key = 'revision' RETURNING value";
constexpr const char* kStampTask = "UPDATE tasks SET revision = ? WHERE id = ?";
// On a server, in one round trip.
constexpr const char* kPgStampTasks =
    "UPDATE tasks SET revision = ? WHERE id = ANY(CAST(? AS TEXT[]))";
constexpr const char* kRemoveModel = "DELETE FROM task_models WHERE task_id = ? AND model = ?";

// The stored totals and models follow the task's events.
void saveSummary(StatementCache& statements, const std::string& taskId, const TaskFigures& before,
                 const TaskFigures& after) {
  if (!after.exists) {
    return; // a deleted task took its models with it
  }
  // Writes the totals only for a task not seen before or when one of the three figures moved, so
  // an unchanged task costs no UPDATE.
  if (!before.exists || before.retries != after.retries ||
      before.inputTokens != after.inputTokens || before.outputTokens != after.outputTokens) {
    sql::Statement& totals = statements.get(kSaveTotals);
    totals.bind(1, after.retries);
    totals.bind(2, after.inputTokens);
    totals.bind(3, after.outputTokens);
    totals.bind(4, taskId);
    totals.exec();
  }
  // A task that did not exist before always reaches the model loops; ON CONFLICT DO NOTHING makes
  // inserting a model that is already stored harmless.
  if (before.exists && before.models == after.models) {
    return;
  }
  for (const std::string& model : after.models) {
    if (before.models.count(model) == 0) {
      sql::Statement& add = statements.get(kAddModel);
      add.bind(1, taskId);
      add.bind(2, model);
      add.exec();
    }
  }
  for (const std::string& model : before.models) {
    if (after.models.count(model) == 0) {
      sql::Statement& remove = statements.get(kRemoveModel);
      remove.bind(1, taskId);
      remove.bind(2, model);
      remove.exec();
    }
  }
}

} // namespace

// ownStatements_ is declared before statements_ and reader_, so when no cache is given the owned
// cache exists before the reference binds to it and the reader uses it.
RollupMaintainer::RollupMaintainer(sql::Connection& db, StatementCache* cache)
    : db_(db), ownStatements_(cache != nullptr ? nullptr : std::make_unique<StatementCache>(db)),
      statements_(cache != nullptr ? *cache : *ownStatements_), reader_(db, &statements_) {}

RollupMaintainer::~RollupMaintainer() = default;

void RollupMaintainer::watch(const std::string& taskId) {
  // Only the first watch of a task records its state, so later watches in the same cycle keep the
  // earliest snapshot and the delta spans every write since.
  if (before_.count(taskId) == 0) {
    before_.emplace(taskId, reader_.read(taskId));
  }
}

void RollupMaintainer::watch(const std::vector<std::string>& taskIds) {
  for (const std::string& id : taskIds) {
    watch(id);
  }
}

std::int64_t RollupMaintainer::revision() {
  // The first call in a cycle advances the store counter; later calls return the cached value
  // until settle() resets it. The statement is reset so the cache can reuse it.
  if (!revision_) {
    sql::Statement& next = statements_.get(kNextRevision);
    if (!next.executeStep()) {
      throw std::runtime_error("the store has no revision counter");
    }
    revision_ = std::stoll(next.getColumn(0).getString());
    next.reset();
  }
  return *revision_;
}

void RollupMaintainer::stampTasks() {
  if (before_.empty()) {
    return;
  }
  const std::int64_t stamp = revision();
  // A deleted task matches no row in either form, so stamping it does nothing.
  if (db_.engine() == sql::Engine::Postgres) {
    sql::ArrayLiteral ids;
    for (const auto& entry : before_) {
      ids.add(entry.first);
    }
    sql::Statement& update = statements_.get(kPgStampTasks);
    update.bind(1, stamp);
    update.bind(2, std::move(ids).finish());
    update.exec();
    return;
  }
  for (const auto& entry : before_) {
    sql::Statement& update = statements_.get(kStampTask);
    update.bind(1, stamp);
    update.bind(2, entry.first);
    update.exec();
  }
}

void RollupMaintainer::settle() {
  RollupDelta delta;
  // Example: retries 3 before and 5 after add -3 then +5, a net +2 on the aggregates.
  for (const auto& [taskId, before] : before_) {
    const TaskFigures after = reader_.read(taskId);
    delta.add(before, -1);
    delta.add(after, +1);
    saveSummary(statements_, taskId, before, after);
  }
  // Stamping must precede clearing, since stampTasks() walks before_; resetting revision_ makes
  // the next cycle take a fresh revision.
  stampTasks();
  before_.clear();
  revision_.reset();
  delta.write(db_, &statements_);
}

void RollupMaintainer::rebuild(sql::Connection& db) {
  db.exec("DELETE FROM event_rollup; DELETE FROM task_rollup; DELETE FROM repo_rollup; "
          "DELETE FROM model_use_rollup; DELETE FROM activity_days; DELETE FROM task_models; "
          "UPDATE tasks SET retry_count = 0, input_tokens = 0, output_tokens = 0;");
  // The tables are emptied and totals zeroed first, so each task added with +1 rebuilds its rows
  // from nothing.
  std::vector<std::string> ids;
  {
    sql::Statement all(db, "SELECT id FROM tasks ORDER BY id");
    while (all.executeStep()) {
      ids.push_back(all.getColumn(0).getString());
    }
  }
  // In slices, so a large store is rebuilt in bounded memory.
  constexpr std::size_t kSlice = 2000;
  StatementCache statements(db);
  TaskFigures::Reader reader(db, &statements);
  // Example: 4500 ids give slices of 2000, 2000 and 500, each delta written before the next is
  // built.
  for (std::size_t start = 0; start < ids.size(); start += kSlice) {
    RollupDelta delta;
    for (std::size_t i = start; i < ids.size() && i < start + kSlice; ++i) {
      const TaskFigures task = reader.read(ids[i]);
      delta.add(task, +1);
      // An empty TaskFigures as the before state makes saveSummary write the task's totals and
      // every one of its models.
      saveSummary(statements, ids[i], TaskFigures{}, task);
    }
    delta.write(db, &statements);
  }
}

std::vector<std::string> RollupMaintainer::differences(sql::Connection& db) {
  RollupDelta delta;
  // Stored rows go in with +1 and recomputed tasks with -1, so rows that agree cancel to zero.
  delta.addStored(db, +1);
  std::vector<std::string> found;
  TaskFigures::Reader reader(db);
  sql::Statement all(db, "SELECT id, retry_count, input_tokens, output_tokens FROM tasks");
  while (all.executeStep()) {
    const std::string id = all.getColumn(0).getString();
    const TaskFigures task = reader.read(id);
    delta.add(task, -1);
    if (task.retries != all.getColumn(1).getInt64() ||
        task.inputTokens != all.getColumn(2).getInt64() ||
        task.outputTokens != all.getColumn(3).getInt64()) {
      found.push_back("tasks " + id + " totals");
    }
  }
  // Counts stored (task, model) pairs that no event has plus event pairs missing from task_models;
  // the sum is zero only when both sets match.
  sql::Statement models(db, R"sql(
    SELECT (SELECT COUNT(*) FROM (SELECT task_id, model FROM task_models
                                  EXCEPT SELECT task_id, model FROM events
                                  WHERE model IS NOT NULL) AS stale)
         + (SELECT COUNT(*) FROM (SELECT task_id, model FROM events WHERE model IS NOT NULL
                                  EXCEPT SELECT task_id, model FROM task_models) AS missing))sql");
  if (models.executeStep() && models.getColumn(0).getInt64() != 0) {
    found.push_back("task_models: " + std::to_string(models.getColumn(0).getInt64()) +
                    " rows differ");
  }
  if (db.engine() == sql::Engine::Postgres) {
    // Every event's partition is named for the month it happened in.
    const std::int64_t unnamed =
        db.execAndGet("SELECT COUNT(*) FROM (SELECT DISTINCT quillmark_event_month(occurred_ms), "
                      "task_month FROM events EXCEPT SELECT occurred_month, task_month "
                      "FROM event_months) AS missing")
            .getInt64();
    if (unnamed != 0) {
      found.push_back("event_months: " + std::to_string(unnamed) + " pairs of months missing");
    }
  }
  for (std::string& row : delta.nonZero()) {
    found.push_back(std::move(row));
  }
  // Stored rows that count nothing are reported too, after the non-zero keys.
  found.insert(found.end(), delta.emptyStored().begin(), delta.emptyStored().end());
  return found;
}

} // namespace manager::store
