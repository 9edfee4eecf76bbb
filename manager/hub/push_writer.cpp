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
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace manager::hub {

namespace {

constexpr const char* kMapped =
    "SELECT task_id FROM pushed_tasks WHERE agent_id = ? AND agent_task_id = ?";
constexpr const char* kMap =
    "INSERT INTO pushed_tasks (agent_id, agent_task_id, task_id) VALUES (?, ?, ?)";
// A row of the agent's that no pushed task names yet: written by a hub from
// before tasks were known by their agent, or copied from another store.
constexpr const char* kUnmappedOwner = R"sql(
    SELECT agent_id FROM tasks
    WHERE id = ? AND NOT EXISTS (SELECT 1 FROM pushed_tasks WHERE task_id = tasks.id))sql";
constexpr const char* kHeld = "SELECT COUNT(*) FROM tasks WHERE id = ?";
constexpr const char* kPosition = "SELECT value FROM store_meta WHERE key = ?";
constexpr const char* kSavePosition = "INSERT INTO store_meta (key, value) VALUES (?, ?) "
                                      "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
// Random suffixes tried for a task whose two ids are both taken.
constexpr int kSuffixTries = 8;
// A task is the agent's as it stands now; the condition keeps a row another
// agent took meanwhile (on a server several hub processes may write) as it is.
// A row whose agent was deleted (agent_id NULL) is the agent's again.
constexpr const char* kUpsertTask = R"sql(
    INSERT INTO tasks (id, source_tool, agent_id, status, title, started_ms, ended_ms,
                       repo_name, git_branch, project_root)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT(id) DO UPDATE SET
      source_tool = excluded.source_tool, status = excluded.status, title = excluded.title,
      started_ms = excluded.started_ms, ended_ms = excluded.ended_ms,
      repo_name = excluded.repo_name, git_branch = excluded.git_branch,
      project_root = excluded.project_root, agent_id = excluded.agent_id
    WHERE tasks.agent_id = excluded.agent_id OR tasks.agent_id IS NULL)sql";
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
        rollups_(db, &statements_), random_(std::random_device{}()) {}

  PushCounts run(const PushBatch& batch) {
    PushCounts counts;
    counts.refused = batch.refused;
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
    std::vector<PushedEvent> events;
    std::vector<std::string> eventTasks;
    events.reserve(batch.events.size());
    eventTasks.reserve(batch.events.size());
    for (const PushedEvent& event : batch.events) {
      const std::optional<std::string> id = existingTask(event.taskId);
      if (!id) {
        counts.refused.push_back(
            {"event", event.index, event.taskId.substr(0, 200), event.sourceKey.substr(0, 200),
             "events[" + std::to_string(event.index) +
                 "] names a task the hub does not hold; send the task with it"});
        continue;
      }
      rollups_.watch(*id);
      events.push_back(event);
      eventTasks.push_back(*id);
    }
    if (db_.engine() == sql::Engine::Postgres) {
      counts.events += putEventsToServer(events, eventTasks);
    } else {
      for (std::size_t i = 0; i < events.size(); ++i) {
        counts.events += putEvent(eventTasks[i], events[i]);
      }
    }
    rollups_.settle();
    if (!batch.to.is_null()) {
      counts.position = position(batch);
    }
    return counts;
  }

private:
  // Keeps the batch's end as the agent's position when it starts where the
  // hub stands; the position the hub holds after the push.
  nlohmann::ordered_json position(const PushBatch& batch) {
    const std::string key = PushWriter::positionKey(agentId_);
    sql::Statement& read = statements_.get(kPosition);
    read.bind(1, key);
    std::optional<std::string> held;
    if (read.executeStep()) {
      held = read.getColumn(0).getString();
    }
    read.reset();
    // Compared as values: the agent may send back what it was answered with
    // its members in another order.
    nlohmann::json heldValue =
        held ? nlohmann::json::parse(*held, nullptr, false) : nlohmann::json(nullptr);
    if (heldValue.is_discarded()) {
      heldValue = nullptr;
    }
    if (heldValue != nlohmann::json::parse(batch.from.dump())) {
      // Not where the agent takes it to be (a store restored from a backup):
      // it sends again from here. What this batch wrote stays; writing it
      // again is harmless.
      return nlohmann::ordered_json::parse(heldValue.dump());
    }
    sql::Statement& save = statements_.get(kSavePosition);
    save.bind(1, key);
    save.bind(2, batch.to.dump());
    save.exec();
    return batch.to;
  }

  // The hub's id of the agent's task, when the hub holds it.
  std::optional<std::string> existingTask(const std::string& taskId) {
    if (const auto known = ids_.find(taskId); known != ids_.end()) {
      return known->second;
    }
    sql::Statement& mapped = statements_.get(kMapped);
    mapped.bind(1, agentId_);
    mapped.bind(2, taskId);
    if (mapped.executeStep()) {
      std::string id = mapped.getColumn(0).getString();
      mapped.reset();
      ids_.emplace(taskId, id);
      return id;
    }
    mapped.reset();
    for (const std::string& candidate : {taskId, PushWriter::scopedId(taskId, agentId_)}) {
      sql::Statement& owner = statements_.get(kUnmappedOwner);
      owner.bind(1, candidate);
      const bool ours = owner.executeStep() && !owner.getColumn(0).isNull() &&
                        owner.getColumn(0).getString() == agentId_;
      owner.reset();
      if (ours) {
        map(taskId, candidate);
        return candidate;
      }
    }
    return std::nullopt;
  }

  void map(const std::string& taskId, const std::string& id) {
    sql::Statement& insert = statements_.get(kMap);
    insert.bind(1, agentId_);
    insert.bind(2, taskId);
    insert.bind(3, id);
    insert.exec();
    ids_[taskId] = id;
  }

  [[nodiscard]] bool isFree(const std::string& id) {
    sql::Statement& held = statements_.get(kHeld);
    held.bind(1, id);
    const bool result = held.executeStep() && held.getColumn(0).getInt64() == 0;
    held.reset();
    return result;
  }

  // An id no row holds for a task new on the hub: its own, "<id>@<agent>",
  // or that with a random suffix (a guess another agent cannot have taken).
  std::string freshId(const std::string& taskId) {
    const std::string scoped = PushWriter::scopedId(taskId, agentId_);
    for (const std::string& candidate : {taskId, scoped}) {
      if (isFree(candidate)) {
        return candidate;
      }
    }
    for (int attempt = 0; attempt < kSuffixTries; ++attempt) {
      char suffix[20];
      std::snprintf(suffix, sizeof suffix, "#%016llx", static_cast<unsigned long long>(random_()));
      if (isFree(scoped + suffix)) {
        return scoped + suffix;
      }
    }
    throw std::runtime_error("no free id for a pushed task");
  }

  void putTask(const store::TaskRecord& task) {
    const std::optional<std::string> known = existingTask(task.id);
    const std::string id = known ? *known : freshId(task.id);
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
    if (upsert.exec() == 0) {
      // Another hub process took the id between the look and the write: the
      // push fails as a whole and the agent sends it again.
      throw std::runtime_error("the task id " + id + " was taken meanwhile");
    }
    if (!known) {
      map(task.id, id);
    }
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
  std::mt19937_64 random_;
  std::map<std::string, std::string> ids_; // the agent's task id -> the hub's
};

std::string PushWriter::scopedId(const std::string& taskId, const std::string& agentId) {
  return taskId + "@" + agentId;
}

std::string PushWriter::positionKey(const std::string& agentId) {
  return "push_position:" + agentId;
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
