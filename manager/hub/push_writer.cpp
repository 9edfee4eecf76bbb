#include "manager/hub/push_writer.h"

#include "manager/hub/push_batch.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/cost_function.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/statement_cache.h"

#include <optional>
#include <set>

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
// prices (?7 model, ?5 time, then the tokens), as its collectors do.
constexpr const char* kUpsertEvent = R"sql(
    INSERT INTO events (task_id, source_key, event_type, summary, occurred_ms, is_retry_signal,
                        model, input_tokens, output_tokens, cache_write_tokens,
                        cache_read_tokens, payload, cache_write_1h_tokens, cost_usd, revision)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13,
            quillmark_cost(?7, ?5, ?8, ?9, ?10, ?13, ?11), ?15)
    ON CONFLICT(task_id, source_key) DO UPDATE SET)sql";
// PostgreSQL: priced in C++ (?14), in its task's month.
constexpr const char* kPgUpsertEvent = R"sql(
    INSERT INTO events (task_id, source_key, event_type, summary, occurred_ms, is_retry_signal,
                        model, input_tokens, output_tokens, cache_write_tokens,
                        cache_read_tokens, payload, cache_write_1h_tokens, cost_usd, revision,
                        task_month)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,
            (SELECT partition_month FROM tasks WHERE id = ?1))
    ON CONFLICT(task_id, source_key, task_month) DO UPDATE SET)sql";
constexpr const char* kReplaceColumns = R"sql(
      event_type = excluded.event_type, summary = excluded.summary,
      occurred_ms = excluded.occurred_ms, is_retry_signal = excluded.is_retry_signal,
      model = excluded.model, input_tokens = excluded.input_tokens,
      output_tokens = excluded.output_tokens, cache_write_tokens = excluded.cache_write_tokens,
      cache_read_tokens = excluded.cache_read_tokens, payload = excluded.payload,
      cache_write_1h_tokens = excluded.cache_write_1h_tokens, cost_usd = excluded.cost_usd,
      revision = excluded.revision)sql";

const std::string kSqliteEvent = std::string(kUpsertEvent) + kReplaceColumns;
const std::string kPostgresEvent = std::string(kPgUpsertEvent) + kReplaceColumns;

template <typename T>
void bindOptional(sql::Statement& st, int index, const std::optional<T>& value) {
  if (value) {
    st.bind(index, *value);
  } else {
    st.bind(index);
  }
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
    std::set<std::string> pushedTasks;
    for (const store::TaskRecord& task : batch.tasks) {
      pushedTasks.insert(task.id);
    }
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
    const bool onServer = db_.engine() == sql::Engine::Postgres;
    for (std::size_t i = 0; i < batch.events.size(); ++i) {
      const PushedEvent& pushed = batch.events[i];
      const std::optional<std::string> id = existingTask(pushed.taskId);
      if (!id) {
        throw PushError("events[" + std::to_string(i) + "] names a task the hub does not hold; " +
                        "send the task with it");
      }
      rollups_.watch(*id);
      counts.events += putEvent(*id, pushed, onServer);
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
      bindOptional(upsert, 5, task.title);
      upsert.bind(6, task.startedMs);
      bindOptional(upsert, 7, task.endedMs);
      bindOptional(upsert, 8, task.repoName);
      bindOptional(upsert, 9, task.gitBranch);
      bindOptional(upsert, 10, task.projectRoot);
      if (upsert.exec() > 0) {
        ids_[task.id] = id;
        return;
      }
    }
    throw PushError("task " + task.id + " is held by another agent under both of its ids");
  }

  int putEvent(const std::string& taskId, const PushedEvent& pushed, bool onServer) {
    sql::Statement& st = statements_.get(onServer ? kPostgresEvent.c_str() : kSqliteEvent.c_str());
    const store::EventRecord& event = pushed.event;
    st.bind(1, taskId);
    st.bind(2, pushed.sourceKey);
    st.bind(3, event.eventType);
    st.bind(4, event.summary);
    st.bind(5, event.occurredMs);
    st.bind(6, event.isRetrySignal ? 1 : 0);
    bindOptional(st, 7, pushed.model);
    st.bind(8, pushed.tokens[0]);
    st.bind(9, pushed.tokens[1]);
    st.bind(10, pushed.tokens[2]);
    st.bind(11, pushed.tokens[4]);
    st.bind(12,
            event.payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    st.bind(13, pushed.tokens[3]);
    if (onServer) {
      bindOptional(st, 14,
                   store::CostFunction::costOf(pricer_, pushed.model.value_or(std::string()),
                                               event.occurredMs, pushed.tokens[0], pushed.tokens[1],
                                               pushed.tokens[2], pushed.tokens[3],
                                               pushed.tokens[4]));
    }
    st.bind(15, rollups_.revision());
    return st.exec();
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
