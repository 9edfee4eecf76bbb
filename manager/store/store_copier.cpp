/*
 * Copies one store into another without overwriting anything the target already holds. Agents,
 * collector configs and agent tokens go first, then tasks in id order by chunks, each new task
 * with its events and collector notes in one target transaction that also updates the rollups.
 * Last comes the file-reading state, but only when every task is in and both stores hash file
 * lines the same way. Rows travel as vectors of variant cells read and bound by column position,
 * and go in through multi-row inserts that skip conflicting keys.
 */
#include "manager/store/store_copier.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace manager::store {

namespace {

// Each chunk's new tasks land in a single target transaction, and a stop is checked only between
// chunks, so a task is never left half copied. The chunk size also sets how many placeholders the
// target's id look-up uses.
constexpr std::size_t kTasksPerChunk = 200;
// Rows a multi-row insert carries: few round trips to a server, well within
// either engine's limit on parameters.
constexpr std::size_t kRowsPerInsert = 200;

// A table's columns as copied, each with its type: 'i' 64-bit integer,
// 'd' real, 't' text.
struct Table {
  const char* name;
  // Order matters: readRow reads and bindRow binds by position, so the SELECT and INSERT column
  // lists both come from this vector.
  std::vector<std::pair<const char*, char>> columns;
  // nullptr means no ON CONFLICT clause; copyFileState also orders by this key, so every table it
  // copies needs one.
  const char* conflict; // the key an existing row is found by
};

const Table kAgents{"agents",
                    {{"id", 't'},
                     {"name", 't'},
                     {"developer_email", 't'},
                     {"hostname", 't'},
                     {"os_username", 't'},
                     {"display_name", 't'},
                     {"installed_collectors", 't'},
                     {"last_heartbeat_ms", 'i'},
                     {"created_ms", 'i'}},
                    "id"};
// A hub's agent tokens (hashes), so its agents need no new ones after a move.
const Table kAgentTokens{"agent_tokens",
                         {{"id", 't'},
                          {"agent_name", 't'},
                          {"token_hash", 't'},
                          {"agent_id", 't'},
                          {"created_ms", 'i'},
                          {"last_used_ms", 'i'},
                          {"revoked_ms", 'i'}},
                         "id"};
const Table kCollectorConfigs{"collector_configs",
                              {{"collector_id", 't'}, {"file_pattern", 't'}, {"format", 't'}},
                              "collector_id"};
// Without the totals, which the aggregates' upkeep writes from the events.
const Table kTasks{"tasks",
                   {{"id", 't'},
                    {"source_tool", 't'},
                    {"agent_id", 't'},
                    {"status", 't'},
                    {"title", 't'},
                    {"started_ms", 'i'},
                    {"ended_ms", 'i'},
                    {"repo_name", 't'},
                    {"git_branch", 't'},
                    {"project_root", 't'}},
                   "id"};
// No id column, so the target numbers the events itself, and columns not listed take the target's
// defaults. task_id must stay first, because insertRows binds rows[r][0] again to find the task's
// month.
const Table kEvents{"events",
                    {{"task_id", 't'},
                     {"source_key", 't'},
                     {"event_type", 't'},
                     {"summary", 't'},
                     {"occurred_ms", 'i'},
                     {"is_retry_signal", 'i'},
                     {"model", 't'},
                     {"input_tokens", 'i'},
                     {"output_tokens", 'i'},
                     {"cache_write_tokens", 'i'},
                     {"cache_read_tokens", 'i'},
                     {"payload", 't'},
                     {"cache_write_1h_tokens", 'i'},
                     {"cost_usd", 'd'},
                     {"agent_cost_usd", 'd'},
                     {"cost_by_agent", 'i'}},
                    nullptr};
// Copied only alongside tasks new to the target, so no existing note is replaced.
const Table kCollectorTasks{"collector_tasks",
                            {{"task_id", 't'},
                             {"parser_state", 't'},
                             {"last_activity_ms", 'i'},
                             {"explicit_end", 'i'},
                             {"open_failure", 'i'},
                             {"turn_open", 'i'}},
                            "task_id"};
const Table kIngestionState{"ingestion_state",
                            {{"agent_id", 't'},
                             {"collector_id", 't'},
                             {"file_path", 't'},
                             {"byte_offset", 'i'},
                             {"file_size", 'i'},
                             {"modified_ms", 'i'},
                             {"updated_ms", 'i'},
                             {"inode", 'i'},
                             {"line_chain", 'i'},
                             {"head_hash", 'i'}},
                            "agent_id, collector_id, file_path"};
// These hash keys only mean the same thing in a target that chains lines the same way, which is
// why copyFileState checks line_hash first.
const Table kCollectedLines{
    "collected_lines", {{"scope_hash", 'i'}, {"key_hash", 'i'}}, "scope_hash, key_hash"};
const Table kCountedResponses{"counted_responses",
                              {{"tool_hash", 'i'}, {"response_hash", 'i'}, {"owner_hash", 'i'}},
                              "tool_hash, response_hash"};

using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Cell>;

// For kCollectedLines this gives "scope_hash, key_hash".
std::string columnList(const Table& table) {
  std::string list;
  for (const auto& [name, type] : table.columns) {
    list += list.empty() ? "" : ", ";
    list += name;
  }
  return list;
}

// NULL becomes an empty cell whatever the declared type. Any letter other than 'i' or 'd' is read
// as text.
Row readRow(const sql::Statement& st, const Table& table) {
  Row row;
  row.reserve(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const auto column = st.getColumn(static_cast<int>(i));
    if (column.isNull()) {
      row.emplace_back();
    } else if (table.columns[i].second == 'i') {
      row.emplace_back(column.getInt64());
    } else if (table.columns[i].second == 'd') {
      row.emplace_back(column.getDouble());
    } else {
      row.emplace_back(column.getString());
    }
  }
  return row;
}

// Binds the cells from `index` on and returns the next free index. A 3-cell row bound at 4 fills 4
// to 6 and returns 7. An empty cell binds NULL.
int bindRow(sql::Statement& st, int index, const Row& row) {
  for (const Cell& cell : row) {
    if (const auto* i = std::get_if<std::int64_t>(&cell)) {
      st.bind(index, *i);
    } else if (const auto* d = std::get_if<double>(&cell)) {
      st.bind(index, *d);
    } else if (const auto* t = std::get_if<std::string>(&cell)) {
      st.bind(index, *t);
    } else {
      st.bind(index);
    }
    ++index;
  }
  return index;
}

// Inserts `rows` into `table` in multi-row statements, leaving rows whose
// key the target holds already. Events carry no key of their own here: they
// are only copied for tasks new in the target. On PostgreSQL an event goes
// to its task's month, named by the task's id (bound again after the row).
std::int64_t insertRows(sql::Connection& db, const Table& table, const std::vector<Row>& rows) {
  // Compared by address, so only the kEvents object itself takes the month path.
  const bool events = &table == &kEvents;
  const bool byMonth = events && db.engine() == sql::Engine::Postgres;
  std::string one = "(";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    one += i == 0 ? "?" : ", ?";
  }
  // On PostgreSQL an event group has 17 placeholders: its 16 columns plus the task id for the
  // subselect.
  one += byMonth ? ", (SELECT partition_month FROM tasks WHERE id = ?))" : ")";
  std::int64_t inserted = 0;
  // 450 rows go in as statements of 200, 200 and 50.
  for (std::size_t at = 0; at < rows.size(); at += kRowsPerInsert) {
    const std::size_t count = std::min(kRowsPerInsert, rows.size() - at);
    std::string sql = std::string("INSERT INTO ") + table.name + " (" + columnList(table) +
                      (byMonth ? ", task_month" : "") + ") VALUES ";
    for (std::size_t r = 0; r < count; ++r) {
      sql += r == 0 ? one : ", " + one;
    }
    if (table.conflict) {
      sql += std::string(" ON CONFLICT (") + table.conflict + ") DO NOTHING";
    }
    sql::Statement insert(db, sql);
    int index = 1;
    for (std::size_t r = at; r < at + count; ++r) {
      index = bindRow(insert, index, rows[r]);
      if (byMonth) {
        // rows[r][0] is the event's task_id, bound after the row's own cells to match the
        // subselect's placeholder.
        insert.bind(index++, std::get<std::string>(rows[r][0]));
      }
    }
    // The total is the sum of each statement's exec result; copyFileState reports it as
    // fileRowsCopied.
    inserted += insert.exec();
  }
  return inserted;
}

// `where` is appended as is, so it must start with a space. `key` is bound to the first
// placeholder only when it is not empty.
std::vector<Row> readAll(sql::Connection& db, const Table& table, const std::string& where = "",
                         const std::string& key = "") {
  sql::Statement query(db, "SELECT " + columnList(table) + " FROM " + table.name + where);
  if (!key.empty()) {
    query.bind(1, key);
  }
  std::vector<Row> rows;
  while (query.executeStep()) {
    rows.push_back(readRow(query, table));
  }
  return rows;
}

} // namespace

// Agents come before tasks because tasks reference agents(id). The total is counted once, before
// any task is copied.
StoreCopier::Progress StoreCopier::run(const Listener& listener,
                                       const std::function<bool()>& stop) {
  Progress progress;
  copyAgents();
  source_.read([&](sql::Connection& db) {
    progress.tasksTotal = db.execAndGet("SELECT COUNT(*) FROM tasks").getInt64();
  });
  if (listener) {
    listener(progress);
  }
  copyTasks(progress, listener, stop);
  // tasksDone counts every task read, so it can pass a total taken before the source grew. A stop
  // or a short count skips the file state, since lines marked as read would then point at events
  // that were never copied.
  if (progress.tasksDone >= progress.tasksTotal && !(stop && stop())) {
    copyFileState(progress);
  } else {
    progress.filesSkipped = "the copy was stopped before every task was in";
  }
  if (listener) {
    listener(progress);
  }
  return progress;
}

// Everything is read in one source read, then written in one target transaction. Rows whose key
// the target already has are left untouched.
void StoreCopier::copyAgents() {
  std::vector<Row> agents;
  std::vector<Row> configs;
  std::vector<Row> tokens;
  source_.read([&](sql::Connection& db) {
    agents = readAll(db, kAgents);
    configs = readAll(db, kCollectorConfigs);
    tokens = readAll(db, kAgentTokens);
  });
  target_.write([&](sql::Connection& db) {
    sql::Transaction transaction(db);
    insertRows(db, kAgents, agents);
    insertRows(db, kCollectorConfigs, configs);
    insertRows(db, kAgentTokens, tokens);
    transaction.commit();
  });
}

void StoreCopier::copyTasks(Progress& progress, const Listener& listener,
                            const std::function<bool()>& stop) {
  std::string after; // tasks go in id order; ids are never empty
  for (;;) {
    if (stop && stop()) {
      return;
    }
    std::vector<Row> tasks;
    source_.read([&](sql::Connection& db) {
      sql::Statement chunk(db, "SELECT " + columnList(kTasks) +
                                   " FROM tasks WHERE id > ? ORDER BY id LIMIT " +
                                   std::to_string(kTasksPerChunk));
      chunk.bind(1, after);
      while (chunk.executeStep()) {
        tasks.push_back(readRow(chunk, kTasks));
      }
    });
    if (tasks.empty()) {
      return;
    }
    // Keyset paging: the next chunk starts after this chunk's last id, so rows added to the source
    // mid-copy neither shift nor repeat earlier chunks.
    after = std::get<std::string>(tasks.back()[0]);

    // Which of them the target holds already (left as they are).
    std::set<std::string> present;
    // One placeholder per task, at most kTasksPerChunk.
    target_.read([&](sql::Connection& db) {
      std::string sql = "SELECT id FROM tasks WHERE id IN (";
      for (std::size_t i = 0; i < tasks.size(); ++i) {
        sql += i == 0 ? "?" : ", ?";
      }
      sql::Statement query(db, sql + ")");
      for (std::size_t i = 0; i < tasks.size(); ++i) {
        query.bind(static_cast<int>(i) + 1, std::get<std::string>(tasks[i][0]));
      }
      while (query.executeStep()) {
        present.insert(query.getColumn(0).getString());
      }
    });
    std::vector<Row> fresh;
    std::vector<std::string> ids;
    // Moved-from rows stay in `tasks`; after this loop only its size is used.
    for (Row& task : tasks) {
      const std::string& id = std::get<std::string>(task[0]);
      if (present.count(id) == 0) {
        ids.push_back(id);
        fresh.push_back(std::move(task));
      }
    }
    std::vector<Row> events;
    std::vector<Row> notes;
    // Events are read in source id order, so the target numbers them in the same order.
    source_.read([&](sql::Connection& db) {
      for (const std::string& id : ids) {
        for (Row& row : readAll(db, kEvents, " WHERE task_id = ? ORDER BY id", id)) {
          events.push_back(std::move(row));
        }
        for (Row& row : readAll(db, kCollectorTasks, " WHERE task_id = ?", id)) {
          notes.push_back(std::move(row));
        }
      }
    });
    // watch gets the new ids before any row goes in and settle runs after the events, both inside
    // the same transaction. Task totals are not copied; the rollup upkeep writes them.
    if (!fresh.empty()) {
      target_.write([&](sql::Connection& db) {
        sql::Transaction transaction(db);
        RollupMaintainer rollups(db);
        rollups.watch(ids);
        insertRows(db, kTasks, fresh);
        insertRows(db, kEvents, events);
        insertRows(db, kCollectorTasks, notes);
        rollups.settle();
        transaction.commit();
      });
    }
    // Counts tasks the target already held too, so progress reaches the total even when nothing
    // new is copied.
    progress.tasksDone += static_cast<std::int64_t>(tasks.size());
    progress.tasksCopied += static_cast<std::int64_t>(fresh.size());
    progress.eventsCopied += static_cast<std::int64_t>(events.size());
    if (listener) {
      listener(progress);
    }
  }
}

// Copies ingestion_state, collected_lines and counted_responses, which let the target's collectors
// resume where the source's left off.
void StoreCopier::copyFileState(Progress& progress) {
  // Line keys are hashes of the file's lines in the way the store names; the
  // target takes the source's way while it has read no file of its own.
  std::string sourceHash;
  source_.read([&](sql::Connection& db) {
    sourceHash = db.execAndGet("SELECT value FROM store_meta WHERE key = 'line_hash'").getString();
  });
  bool copy = false;
  target_.write([&](sql::Connection& db) {
    sql::Transaction transaction(db);
    const std::string targetHash =
        db.execAndGet("SELECT value FROM store_meta WHERE key = 'line_hash'").getString();
    // LIMIT 1 bounds the union, so the count is 0 or 1, and it is 0 only when the target has read
    // no file.
    const bool fresh =
        db.execAndGet("SELECT COUNT(*) FROM (SELECT 1 FROM ingestion_state UNION ALL "
                      "SELECT 1 FROM collected_lines LIMIT 1) AS known")
            .getInt64() == 0;
    // Same scheme: copy. Different scheme but a fresh target: adopt the source's scheme, then
    // copy. Otherwise skip.
    if (targetHash == sourceHash) {
      copy = true;
    } else if (fresh) {
      sql::Statement adopt(db, "UPDATE store_meta SET value = ? WHERE key = 'line_hash'");
      adopt.bind(1, sourceHash);
      adopt.exec();
      copy = true;
    }
    transaction.commit();
  });
  if (!copy) {
    progress.filesSkipped = "the target keys its file lines another way (" + sourceHash +
                            " here); its managers read the files again, and keep each "
                            "event once";
    return;
  }
  // ORDER BY the conflict key keeps the OFFSET pages stable. Each page of up to 10000 rows gets
  // its own transaction.
  for (const Table* table : {&kIngestionState, &kCollectedLines, &kCountedResponses}) {
    // In chunks by the table's order, each in a transaction of its own.
    std::int64_t offset = 0;
    for (;;) {
      std::vector<Row> rows;
      source_.read([&](sql::Connection& db) {
        sql::Statement chunk(db, "SELECT " + columnList(*table) + " FROM " + table->name +
                                     " ORDER BY " + table->conflict + " LIMIT 10000 OFFSET ?");
        chunk.bind(1, offset);
        while (chunk.executeStep()) {
          rows.push_back(readRow(chunk, *table));
        }
      });
      if (rows.empty()) {
        break;
      }
      // The offset advances by rows read, not rows inserted, since skipped conflicts still use up
      // source positions.
      offset += static_cast<std::int64_t>(rows.size());
      target_.write([&](sql::Connection& db) {
        sql::Transaction transaction(db);
        progress.fileRowsCopied += insertRows(db, *table, rows);
        transaction.commit();
      });
    }
  }
}

} // namespace manager::store
