#pragma once

#include "manager/store/task_figures.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::store {

// Keeps what the questions read in step with the events, inside the writer's
// own transaction: each task's totals (retry_count, input_tokens,
// output_tokens), its models (task_models) and the aggregate tables. A writer
// watches every task it is about to change, writes, then settles:
//
//   RollupMaintainer rollups(db);
//   rollups.watch(taskId);        // before the first write to the task
//   ... insert, update or delete its events and its row ...
//   rollups.settle();             // before the commit
//
// Each task is read as a whole before and after, so any kind of change (new
// events, merged or re-priced ones, a new status or agent, a deleted task)
// moves the aggregates by exactly the difference.
class RollupMaintainer final {
public:
  // With `cache`, the statements are the cache's (a pass writes thousands
  // of batches); without, the maintainer keeps its own.
  explicit RollupMaintainer(sql::Connection& db, StatementCache* cache = nullptr);
  ~RollupMaintainer();
  RollupMaintainer(const RollupMaintainer&) = delete;
  RollupMaintainer& operator=(const RollupMaintainer&) = delete;

  void watch(const std::string& taskId);
  void watch(const std::vector<std::string>& taskIds);
  // Also stamps every watched task with the transaction's revision.
  void settle();

  // The store revision of the transaction in progress: the next one, taken
  // at the first call after a settle. Writers stamp the events they write
  // (and note the ones they remove) with it; an agent forwards to its hub
  // what changed after the last revision it pushed. Taking it holds the
  // store's revision counter until the commit, so revisions commit in order.
  [[nodiscard]] std::int64_t revision();

  // Recomputes the totals, models and aggregates of every task from its
  // events (the migration that introduced them; a repair).
  static void rebuild(sql::Connection& db);
  // What differs between the stored aggregates and a recomputation from the
  // events: one line per differing row, empty when they agree.
  static std::vector<std::string> differences(sql::Connection& db);

private:
  // Stamps the watched tasks (a deleted one is not there to stamp).
  void stampTasks();

  sql::Connection& db_;
  std::unique_ptr<StatementCache> ownStatements_;
  StatementCache& statements_;
  TaskFigures::Reader reader_;
  std::map<std::string, TaskFigures> before_;
  std::optional<std::int64_t> revision_;
};

} // namespace manager::store
