#include "manager/collectors/task_status_evaluator.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/rollup_maintainer.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace manager::collectors {

namespace {

struct Change {
  std::string taskId;
  std::string status;
  std::optional<std::int64_t> endedMs;
  bool idleEnd;            // gets (or keeps) the collector's own SESSION_END
  const char* reason = ""; // why that end came, for its payload
};

constexpr const char* kAddEnd = R"sql(
    INSERT INTO events (task_id, source_key, event_type, summary, occurred_ms, payload, revision)
    VALUES (?, 'idle-end', 'SESSION_END', 'Session ended', ?, ?, ?)
    ON CONFLICT(task_id, source_key) DO UPDATE SET
      occurred_ms = excluded.occurred_ms, payload = excluded.payload,
      revision = excluded.revision)sql";
// On PostgreSQL an event goes to its task's month (PostgresSchema).
constexpr const char* kPgAddEnd = R"sql(
    INSERT INTO events (task_id, source_key, event_type, summary, occurred_ms, payload,
                        revision, task_month)
    VALUES (?1, 'idle-end', 'SESSION_END', 'Session ended', ?2, ?3, ?4,
            (SELECT partition_month FROM tasks WHERE id = ?1))
    ON CONFLICT(task_id, source_key, task_month) DO UPDATE SET
      occurred_ms = excluded.occurred_ms, payload = excluded.payload,
      revision = excluded.revision)sql";
// A removed end, for an agent's hub (see RollupMaintainer::revision).
constexpr const char* kNoteRemovedEnd = R"sql(
    INSERT INTO removed_events (revision, task_id, source_key)
    SELECT ?, task_id, source_key FROM events WHERE task_id = ? AND source_key = 'idle-end'
    ON CONFLICT DO NOTHING)sql";

} // namespace

int TaskStatusEvaluator::run(sql::Connection& db, std::int64_t nowMs) {
  sql::Transaction transaction(db);
  std::vector<Change> changes;
  {
    // On a server that several managers write to, each may judge every task:
    // the rows are held until this transaction ends, so a second judge waits
    // and then sees the first one's verdict rather than counting it again.
    sql::Statement rows(db, std::string(R"sql(
      SELECT c.task_id, t.status, t.ended_ms, c.last_activity_ms, c.explicit_end,
             c.open_failure, c.turn_open
      FROM collector_tasks c JOIN tasks t ON t.id = c.task_id)sql") +
                                (db.engine() == sql::Engine::Postgres ? " FOR UPDATE OF t" : ""));
    while (rows.executeStep()) {
      const std::string status = rows.getColumn(1).getString();
      // -1 for no end; an instant is never negative here.
      const std::int64_t ended = rows.getColumn(2).isNull() ? -1 : rows.getColumn(2).getInt64();
      const std::int64_t last = rows.getColumn(3).getInt64();
      const bool explicitEnd = rows.getColumn(4).getInt() != 0;
      const bool openFailure = rows.getColumn(5).getInt() != 0;
      const bool turnOpen = rows.getColumn(6).getInt() != 0;
      const std::int64_t idleFor = nowMs - last;
      Change next{rows.getColumn(0).getString(), "ACTIVE", std::nullopt, false};
      if (explicitEnd) {
        next.status = "COMPLETED";
        next.endedMs = last;
      } else if (idleFor >= kIdleMs && openFailure) {
        next = {next.taskId, "ABANDONED", last, true, "idle after a failure"};
      } else if (idleFor >= kIdleMs && !turnOpen) {
        next = {next.taskId, "COMPLETED", last, true, "idle"};
      } else if (idleFor >= kOpenTurnMs) {
        // A turn that no tool call has kept busy for a day was cut off: the
        // editor closed, the machine slept, the agent crashed.
        next = {next.taskId, "ABANDONED", last, true, "interrupted"};
      }
      if (next.status != status || next.endedMs.value_or(-1) != ended) {
        changes.push_back(std::move(next));
      }
    }
  }
  sql::Statement update(db, "UPDATE tasks SET status = ?, ended_ms = ? WHERE id = ?");
  sql::Statement removeEnd(db, "DELETE FROM events WHERE task_id = ? AND source_key = 'idle-end'");
  sql::Statement noteRemovedEnd(db, kNoteRemovedEnd);
  sql::Statement addEnd(db, db.engine() == sql::Engine::Sqlite ? kAddEnd : kPgAddEnd);
  store::RollupMaintainer rollups(db);
  for (const Change& change : changes) {
    rollups.watch(change.taskId);
    update.reset();
    update.bind(1, change.status);
    if (change.endedMs) {
      update.bind(2, *change.endedMs);
    } else {
      update.bind(2);
    }
    update.bind(3, change.taskId);
    update.exec();
    if (change.idleEnd) {
      addEnd.reset();
      addEnd.bind(1, change.taskId);
      addEnd.bind(2, *change.endedMs);
      addEnd.bind(3, nlohmann::json{{"reason", change.reason}}.dump());
      addEnd.bind(4, rollups.revision());
      addEnd.exec();
    } else {
      noteRemovedEnd.reset();
      noteRemovedEnd.bind(1, rollups.revision());
      noteRemovedEnd.bind(2, change.taskId);
      noteRemovedEnd.exec();
      removeEnd.reset();
      removeEnd.bind(1, change.taskId);
      removeEnd.exec();
    }
  }
  rollups.settle();
  transaction.commit();
  return static_cast<int>(changes.size());
}

} // namespace manager::collectors
