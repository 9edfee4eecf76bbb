/*
 * Writes agents, tasks with their events, and collector configurations through the database's
 * write callback. Task and configuration writes each run in an explicit transaction; the agent
 * upsert is a single statement with none. Task writes go through TaskInserter, which prepares its
 * statements once per transaction. For each task it records the events being replaced under the
 * current rollup revision, deletes them, upserts the task row and inserts the new events. The
 * rollup maintainer watches every task put and is settled after the puts and before the commit, so
 * the aggregates change in the same transaction as the rows they sum. On PostgreSQL each event is
 * priced in C++; otherwise the insert statement prices it in SQL.
 */
#include "manager/store/store_writer.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/cost_function.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/value_limits.h"

namespace manager::store {

namespace {

// Reads an integer token count from the payload. A missing key or a non-integer value (a string, a
// float, null) gives 0; an integer goes through ValueLimits::tokens before it is bound.
std::int64_t tokenCount(const nlohmann::ordered_json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_number_integer()) {
    return 0;
  }
  return ValueLimits::tokens(it->get<std::int64_t>());
}

// SQLite form: both cost columns are computed inside the statement from the model (?6), the time
// (?4), the token counts and the agent's cost (?15), so ?13 and ?16 are never bound on this path.
constexpr const char* kInsertEvent = R"sql(
    INSERT INTO events (task_id, event_type, summary, occurred_ms, is_retry_signal, model,
                        input_tokens, output_tokens, cache_write_tokens, cache_read_tokens,
                        payload, cache_write_1h_tokens, cost_usd, revision, agent_cost_usd,
                        cost_by_agent)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12,
            quillmark_cost(?6, ?4, ?7, ?8, ?9, ?12, ?10, ?15), ?14, ?15,
            quillmark_cost_by_agent(?6, ?4, ?7, ?8, ?9, ?12, ?10, ?15)))sql";
// PostgreSQL: priced in C++ (?13, ?16), and in its task's month (PostgresSchema).
constexpr const char* kPgInsertEvent = R"sql(
    INSERT INTO events (task_id, event_type, summary, occurred_ms, is_retry_signal, model,
                        input_tokens, output_tokens, cache_write_tokens, cache_read_tokens,
                        payload, cache_write_1h_tokens, cost_usd, revision, agent_cost_usd,
                        cost_by_agent, task_month)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,
            (SELECT partition_month FROM tasks WHERE id = ?1)))sql";
// The replaced events, for an agent's hub (see RollupMaintainer::revision).
constexpr const char* kNoteRemoved = R"sql(
    INSERT INTO removed_events (revision, task_id, source_key)
    SELECT ?, task_id, COALESCE(source_key, 'row:' || id) FROM events WHERE task_id = ?
    ON CONFLICT DO NOTHING)sql";

// Writes whole tasks with statements prepared once per transaction.
class TaskInserter final {
public:
  // pricer_ is set only on PostgreSQL. It selects kPgInsertEvent and makes put() bind the
  // C++-computed cost and by-agent flag.
  TaskInserter(sql::Connection& db, const pricing::Pricer& pricer)
      : pricer_(db.engine() == sql::Engine::Postgres ? &pricer : nullptr), rollups_(db),
        noteRemoved_(db, kNoteRemoved), removeEvents_(db, "DELETE FROM events WHERE task_id = ?"),
        upsert_(db, R"sql(
    INSERT INTO tasks (id, source_tool, agent_id, status, title, started_ms, ended_ms,
                       repo_name, git_branch, project_root)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT(id) DO UPDATE SET
      source_tool = excluded.source_tool, agent_id = excluded.agent_id,
      status = excluded.status, title = excluded.title, started_ms = excluded.started_ms,
      ended_ms = excluded.ended_ms, repo_name = excluded.repo_name,
      git_branch = excluded.git_branch, project_root = excluded.project_root)sql"),
        insert_(db, pricer_ ? kPgInsertEvent : kInsertEvent) {}

  // Inserts or replaces the task and replaces its events.
  void put(const TaskRecord& task, const std::vector<EventRecord>& events) {
    // The task is registered with the rollup maintainer before any of its rows change. One
    // revision number then tags both the note of replaced events and every event inserted below.
    rollups_.watch(task.id);
    const std::int64_t revision = rollups_.revision();
    // The note must be written before the DELETE because it is selected from the rows about to be
    // deleted. An old event without a source_key is noted as 'row:' followed by its id.
    noteRemoved_.reset();
    noteRemoved_.bind(1, revision);
    noteRemoved_.bind(2, task.id);
    noteRemoved_.exec();
    removeEvents_.reset();
    removeEvents_.bind(1, task.id);
    removeEvents_.exec();

    // The task row is upserted after its old events are gone. On conflict, every listed column
    // except id takes the new values.
    sql::Statement& upsert = upsert_;
    upsert.reset();
    upsert.bind(1, task.id);
    upsert.bind(2, task.sourceTool);
    upsert.bind(3, task.agentId);
    upsert.bind(4, task.status);
    upsert.bind(5, task.title);
    upsert.bind(6, task.startedMs);
    upsert.bind(7, task.endedMs);
    upsert.bind(8, task.repoName);
    upsert.bind(9, task.gitBranch);
    upsert.bind(10, task.projectRoot);
    upsert.exec();

    sql::Statement& insert = insert_;
    // Bindings are cleared for each event, so no value from the previous event carries over to a
    // parameter this one leaves unbound.
    for (const EventRecord& event : events) {
      insert.reset();
      insert.clearBindings();
      insert.bind(1, task.id);
      insert.bind(2, event.eventType);
      insert.bind(3, event.summary);
      insert.bind(4, event.occurredMs);
      insert.bind(5, event.isRetrySignal ? 1 : 0);
      const auto found = event.payload.find("model");
      // The model comes from the payload's "model" string. An absent, non-string or empty value
      // binds NULL, and the empty string is what the C++ pricer receives.
      const std::string model = found != event.payload.end() && found->is_string()
                                    ? found->get<std::string>()
                                    : std::string();
      if (!model.empty()) {
        insert.bind(6, model);
      } else {
        insert.bind(6);
      }
      insert.bind(7, tokenCount(event.payload, "inputTokens"));
      insert.bind(8, tokenCount(event.payload, "outputTokens"));
      insert.bind(9, tokenCount(event.payload, "cacheWriteTokens"));
      insert.bind(10, tokenCount(event.payload, "cacheReadTokens"));
      // The payload is stored as compact JSON (indent -1). Invalid UTF-8 is replaced rather than
      // making the dump throw.
      insert.bind(
          11, event.payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      insert.bind(12, tokenCount(event.payload, "cacheWrite1hTokens"));
      // On PostgreSQL the cost is computed here from the same inputs the SQLite statement passes
      // to its SQL functions. ?13 takes the dollar cost; ?16 is 1 when cost.byAgent is set.
      if (pricer_) {
        const CostFunction::Cost cost = CostFunction::costOf(
            *pricer_, model, event.occurredMs, tokenCount(event.payload, "inputTokens"),
            tokenCount(event.payload, "outputTokens"),
            tokenCount(event.payload, "cacheWriteTokens"),
            tokenCount(event.payload, "cacheWrite1hTokens"),
            tokenCount(event.payload, "cacheReadTokens"), event.agentCostUsd);
        insert.bind(13, cost.usd);
        insert.bind(16, std::int64_t{cost.byAgent ? 1 : 0});
      }
      // The revision and the agent's cost are bound on both engines; the SQLite statement also
      // reads ?15 inside its cost functions.
      insert.bind(14, revision);
      insert.bind(15, event.agentCostUsd);
      insert.exec();
    }
  }

  // Brings the aggregates up to date; before the commit.
  void settle() { rollups_.settle(); }

private:
  const pricing::Pricer* pricer_; // where requests are priced in C++
  RollupMaintainer rollups_;
  sql::Statement noteRemoved_;
  sql::Statement removeEvents_;
  sql::Statement upsert_;
  sql::Statement insert_;
};

} // namespace

// Inserts the agent, or updates every column except created_ms when the id already exists, so the
// first creation time is kept.
void StoreWriter::upsertAgent(const AgentRecord& agent) {
  db_.write([&](sql::Connection& db) {
    sql::Statement st(db, R"sql(
      INSERT INTO agents (id, name, developer_email, hostname, os_username, display_name,
                          installed_collectors, last_heartbeat_ms, created_ms)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
      ON CONFLICT(id) DO UPDATE SET
        name = excluded.name, developer_email = excluded.developer_email,
        hostname = excluded.hostname, os_username = excluded.os_username,
        display_name = excluded.display_name,
        installed_collectors = excluded.installed_collectors,
        last_heartbeat_ms = excluded.last_heartbeat_ms)sql");
    st.bind(1, agent.id);
    st.bind(2, agent.name);
    st.bind(3, agent.developerEmail);
    st.bind(4, agent.hostname);
    st.bind(5, agent.osUsername);
    st.bind(6, agent.displayName);
    st.bind(7, agent.installedCollectors);
    st.bind(8, agent.lastHeartbeatMs);
    st.bind(9, agent.createdMs);
    st.exec();
  });
}

// One task in its own transaction. settle runs before the commit, so the aggregates are updated in
// the same transaction as the rows.
void StoreWriter::putTask(const TaskRecord& task, const std::vector<EventRecord>& events) {
  db_.write([&](sql::Connection& db) {
    sql::Transaction transaction(db);
    TaskInserter inserter(db, db_.pricer());
    inserter.put(task, events);
    inserter.settle();
    transaction.commit();
  });
}

// All tasks share one inserter: statements are prepared once and settle runs once for the whole
// batch. An empty list still opens and commits a transaction.
void StoreWriter::putTasks(
    const std::vector<std::pair<TaskRecord, std::vector<EventRecord>>>& tasks) {
  db_.write([&](sql::Connection& db) {
    sql::Transaction transaction(db);
    TaskInserter inserter(db, db_.pricer());
    for (const auto& [task, events] : tasks) {
      inserter.put(task, events);
    }
    inserter.settle();
    transaction.commit();
  });
}

// The statement is prepared once and reset for each config. A single transaction holds every
// upsert, which gives the all-or-none behaviour.
void StoreWriter::putCollectorConfigs(const std::vector<CollectorConfigRecord>& configs) {
  db_.write([&](sql::Connection& db) {
    sql::Transaction transaction(db);
    sql::Statement st(db, R"sql(
      INSERT INTO collector_configs (collector_id, file_pattern, format) VALUES (?, ?, ?)
      ON CONFLICT(collector_id) DO UPDATE SET
        file_pattern = excluded.file_pattern, format = excluded.format)sql");
    for (const CollectorConfigRecord& config : configs) {
      st.reset();
      st.bind(1, config.collectorId);
      st.bind(2, config.filePattern);
      st.bind(3, config.format);
      st.exec();
    }
    transaction.commit();
  });
}

} // namespace manager::store
