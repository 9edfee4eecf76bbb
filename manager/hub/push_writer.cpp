#include "manager/hub/push_writer.h"

#include "manager/hub/push_batch.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/cost_function.h"
#include "manager/store/database.h"
#include "manager/store/event_replace.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/statement_cache.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace manager::hub {

namespace {

constexpr const char* kOwner = "SELECT agent_id FROM tasks WHERE id = ?";
// A task is the agent's as it stands now; the condition keeps a row another
// agent took meanwhile (on a server several hub processes may write) as it is.
constexpr const char* kUpsertTask = R"sql(
    INSERT INTO tasks (id, source_tool, agent_id, status, title, started_ms, ended_ms,
                       repo_name, git_branch, project_root)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT(id) DO UPDATE SET
      source_tool = excluded.source_tool, status = excluded.status, title = excluded.title,
      started_ms = excluded.started_ms, ended_ms = excluded.ended_ms,
      repo_name = excluded.repo_name, git_branch = excluded.git_branch,
      project_root = excluded.project_root
    WHERE tasks.agent_id = excluded.agent_id)sql";
constexpr const char* kRemove = "DELETE FROM events WHERE task_id = ? AND source_key = ?";
// The agent's row replaces the hub's; the hub prices requests with its own
// prices (?7 model, ?5 time, then the tokens, and ?16 the figure the agent
// that made the request recorded), as its collectors do.
constexpr const char* kUpsertEvent = R"sql(
    INSERT INTO events (task_id, source_key, event_type, summary, occurred_ms, is_retry_signal,
                        model, input_tokens, output_tokens, cache_write_tokens,
                        cache_read_tokens, payload, cache_write_1h_tokens, cost_usd, revision,
                        agent_cost_usd, cost_by_agent)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13,
            quillmark_cost(?7, ?5, ?8, ?9, ?10, ?13, ?11, ?16), ?15, ?16,
            quillmark_cost_by_agent(?7, ?5, ?8, ?9, ?10, ?13, ?11, ?16))
    ON CONFLICT(task_id, source_key) )sql";
// PostgreSQL: many rows a statement (a statement is a round trip), each
// priced in C++ and in its task's month. The keys of one push are distinct,
// so no statement touches a row twice.
constexpr int kPgColumns = 17;
constexpr std::size_t kPgRowsPerStatement = 200;
constexpr const char* kPgInsertHead = R"sql(
    INSERT INTO events (task_id, source_key, event_type, summary, occurred_ms, is_retry_signal,
                        model, input_tokens, output_tokens, cache_write_tokens,
                        cache_read_tokens, payload, cache_write_1h_tokens, cost_usd, revision,
                        agent_cost_usd, cost_by_agent, task_month)
    VALUES )sql";
constexpr const char* kPgConflict = "ON CONFLICT(task_id, source_key, task_month) ";

const std::string kSqliteEvent = std::string(kUpsertEvent) + store::kReplaceStoredEvent;

// The upsert of `rows` events on PostgreSQL, numbered placeholders row by row.
std::string postgresUpsert(std::size_t rows) {
  std::string sql = kPgInsertHead;
  for (std::size_t row = 0; row < rows; ++row) {
    const std::size_t first = row * kPgColumns + 1;
    sql += row == 0 ? "(" : ", (";
    for (std::size_t column = 0; column < kPgColumns; ++column) {
      sql += (column == 0 ? "?" : ", ?") + std::to_string(first + column);
    }
    sql += ", (SELECT partition_month FROM tasks WHERE id = ?" + std::to_string(first) + "))";
  }
  return sql + "\n" + kPgConflict + store::kReplaceStoredEvent;
}

} // namespace

// One push inside the hub's writing transaction.
class PushWriter::Writing final {
public:
  Writing(sql::Connection& db, const pricing::Pricer& pricer, std::string agentId)
      : db_(db), pricer_(pricer), agentId_(std::move(agentId)), statements_(db),
        rollups_(db, &statements_) {}

  PushCounts run(const PushBatch& batch) {
    PushCounts counts;
    for (const store::TaskRecord& task : batch.tasks) {
      putTask(task);
      ++counts.tasks;
    }
    for (const RemovedEvent& gone : batch.removed) {
      const std::optional<std::string> id = existingTask(gone.taskId);
      if (!id) {
        continue; // never pushed: nothing to remove
      }
      rollups_.watch(*id);
      sql::Statement& remove = statements_.get(kRemove);
      remove.bind(1, *id);
      remove.bind(2, gone.sourceKey);
      counts.removed += remove.exec();
    }
    std::vector<std::string> eventTasks;
    eventTasks.reserve(batch.events.size());
    for (std::size_t i = 0; i < batch.events.size(); ++i) {
      const std::optional<std::string> id = existingTask(batch.events[i].taskId);
      if (!id) {
        throw PushError("events[" + std::to_string(i) + "] names a task the hub does not hold; " +
                        "send the task with it");
      }
      rollups_.watch(*id);
      eventTasks.push_back(*id);
    }
    if (db_.engine() == sql::Engine::Postgres) {
      counts.events += putEventsToServer(batch.events, eventTasks);
    } else {
      for (std::size_t i = 0; i < batch.events.size(); ++i) {
        counts.events += putEvent(eventTasks[i], batch.events[i]);
      }
    }
    rollups_.settle();
    return counts;
  }

private:
  // The hub's id of the agent's task, when the hub holds it.
  std::optional<std::string> existingTask(const std::string& taskId) {
    if (const auto known = ids_.find(taskId); known != ids_.end()) {
      return known->second;
    }
    for (const std::string& candidate : {taskId, PushWriter::scopedId(taskId, agentId_)}) {
      sql::Statement& owner = statements_.get(kOwner);
      owner.bind(1, candidate);
      if (owner.executeStep() && !owner.getColumn(0).isNull() &&
          owner.getColumn(0).getString() == agentId_) {
        owner.reset();
        ids_.emplace(taskId, candidate);
        return candidate;
      }
      owner.reset();
    }
    return std::nullopt;
  }

  void putTask(const store::TaskRecord& task) {
    const std::optional<std::string> known = existingTask(task.id);
    // A new task takes its own id unless another agent holds that one.
    for (const std::string& id :
         known ? std::vector<std::string>{*known}
               : std::vector<std::string>{task.id, PushWriter::scopedId(task.id, agentId_)}) {
      rollups_.watch(id);
      sql::Statement& upsert = statements_.get(kUpsertTask);
      upsert.bind(1, id);
      upsert.bind(2, task.sourceTool);
      upsert.bind(3, agentId_);
      upsert.bind(4, task.status);
      upsert.bind(5, task.title);
      upsert.bind(6, task.startedMs);
      upsert.bind(7, task.endedMs);
      upsert.bind(8, task.repoName);
      upsert.bind(9, task.gitBranch);
      upsert.bind(10, task.projectRoot);
      if (upsert.exec() > 0) {
        ids_[task.id] = id;
        return;
      }
    }
    throw PushError("task " + task.id + " is held by another agent under both of its ids");
  }

  // Binds an event's columns from `first` on, in kUpsertEvent's order (the
  // cost only where the store prices in C++).
  void bindEvent(sql::Statement& st, int first, const std::string& taskId,
                 const PushedEvent& pushed, bool priceHere) {
    const store::EventRecord& event = pushed.event;
    st.bind(first, taskId);
    st.bind(first + 1, pushed.sourceKey);
    st.bind(first + 2, event.eventType);
    st.bind(first + 3, event.summary);
    st.bind(first + 4, event.occurredMs);
    st.bind(first + 5, event.isRetrySignal ? 1 : 0);
    st.bind(first + 6, pushed.model);
    st.bind(first + 7, pushed.tokens[0]);
    st.bind(first + 8, pushed.tokens[1]);
    st.bind(first + 9, pushed.tokens[2]);
    st.bind(first + 10, pushed.tokens[4]);
    st.bind(first + 11,
            event.payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    st.bind(first + 12, pushed.tokens[3]);
    st.bind(first + 14, rollups_.revision());
    st.bind(first + 15, event.agentCostUsd);
    if (priceHere) {
      const store::CostFunction::Cost cost = store::CostFunction::costOf(
          pricer_, pushed.model.value_or(std::string()), event.occurredMs, pushed.tokens[0],
          pushed.tokens[1], pushed.tokens[2], pushed.tokens[3], pushed.tokens[4],
          event.agentCostUsd);
      st.bind(first + 13, cost.usd);
      st.bind(first + 16, std::int64_t{cost.byAgent ? 1 : 0});
    }
  }

  int putEvent(const std::string& taskId, const PushedEvent& pushed) {
    sql::Statement& st = statements_.get(kSqliteEvent.c_str());
    bindEvent(st, 1, taskId, pushed, false);
    return st.exec();
  }

  std::int64_t putEventsToServer(const std::vector<PushedEvent>& events,
                                 const std::vector<std::string>& taskIds) {
    static const std::string kFullStatement = postgresUpsert(kPgRowsPerStatement);
    std::int64_t written = 0;
    for (std::size_t from = 0; from < events.size(); from += kPgRowsPerStatement) {
      const std::size_t rows = std::min(kPgRowsPerStatement, events.size() - from);
      std::optional<sql::Statement> partial;
      if (rows < kPgRowsPerStatement) {
        partial.emplace(db_, postgresUpsert(rows));
      }
      sql::Statement& st = partial ? *partial : statements_.get(kFullStatement.c_str());
      for (std::size_t row = 0; row < rows; ++row) {
        bindEvent(st, static_cast<int>(row) * kPgColumns + 1, taskIds[from + row],
                  events[from + row], true);
      }
      written += st.exec();
    }
    return written;
  }

  sql::Connection& db_;
  const pricing::Pricer& pricer_;
  std::string agentId_;
  store::StatementCache statements_;
  store::RollupMaintainer rollups_;
  std::map<std::string, std::string> ids_; // the agent's task id -> the hub's
};

std::string PushWriter::scopedId(const std::string& taskId, const std::string& agentId) {
  return taskId + "@" + agentId;
}

PushCounts PushWriter::write(const std::string& agentId, const PushBatch& batch) {
  PushCounts counts;
  db_.write([&](sql::Connection& db) {
    sql::Transaction transaction(db);
    Writing writing(db, db_.pricer(), agentId);
    counts = writing.run(batch);
    transaction.commit();
  });
  return counts;
}

} // namespace manager::hub
