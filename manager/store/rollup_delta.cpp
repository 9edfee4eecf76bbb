#include "manager/store/rollup_delta.h"

#include "manager/sql/array_literal.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/statement_cache.h"
#include "manager/store/task_figures.h"
#include "manager/store/value_limits.h"
#include "manager/util/word_hash.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace manager::store {

// One aggregate table: its key columns (the first six are always via_model,
// scope, span_ms, bucket_ms, source_tool and agent_id), which of them hold
// text, and its summed columns.
struct RollupDelta::Table {
  const char* name;
  std::vector<const char*> keys;
  unsigned textKeys; // bit i: key i is text
  std::vector<const char*> ints;
  const char* real; // or nullptr
};

namespace {

// Seeds the hash that names an activity row's lock on PostgreSQL.
constexpr std::uint64_t kActivityLockSeed = 0x61637469766974ULL;

enum TableIndex { kEvents, kTasks, kRepos, kModelUses };

const std::array<RollupDelta::Table, 4>& tables() {
  static const std::array<RollupDelta::Table, 4> layouts{{
      {"event_rollup",
       {"via_model", "scope", "span_ms", "bucket_ms", "source_tool", "agent_id", "event_type",
        "model", "is_retry"},
       0b1111'0001,
       {"events", "input_tokens", "output_tokens", "cache_write_tokens", "cache_read_tokens",
        "unpriced"},
       "cost_usd"},
      {"task_rollup",
       {"via_model", "scope", "span_ms", "bucket_ms", "source_tool", "agent_id", "status",
        "duration_bucket"},
       0b0111'0001,
       {"tasks", "retried_tasks", "retries", "input_tokens", "output_tokens", "ended",
        "duration_ms"},
       nullptr},
      {"repo_rollup",
       {"via_model", "scope", "span_ms", "bucket_ms", "source_tool", "agent_id", "repo_name"},
       0b0111'0001,
       {"tasks", "completed", "retries"},
       nullptr},
      {"model_use_rollup",
       {"via_model", "scope", "span_ms", "bucket_ms", "source_tool", "agent_id", "model"},
       0b0111'0001,
       {"tasks", "retried_tasks", "retries"},
       nullptr},
  }};
  return layouts;
}

std::int64_t floorTo(std::int64_t ms, std::int64_t span) {
  const std::int64_t q = ms / span;
  return (ms % span < 0 ? q - 1 : q) * span;
}

bool isZero(const RollupDelta::Values& v) {
  for (const std::int64_t i : v.ints) {
    if (i != 0) {
      return false;
    }
  }
  return std::fabs(v.real) < 1e-6;
}

std::string joinedColumns(const std::vector<const char*>& columns, const char* separator,
                          const char* suffix = "") {
  std::string text;
  for (const char* column : columns) {
    if (!text.empty()) {
      text += separator;
    }
    text += column;
    text += suffix;
  }
  return text;
}

} // namespace

RollupDelta::RollupDelta() : tables_(tables().size()) {}
RollupDelta::~RollupDelta() = default;

std::int64_t RollupDelta::id(const std::string& text) {
  const auto [it, added] = ids_.emplace(text, static_cast<std::int64_t>(names_.size()));
  if (added) {
    names_.push_back(text);
  }
  return it->second;
}

void RollupDelta::bump(int table, const Key& key, const Values& values, int sign) {
  Values& total = tables_[static_cast<std::size_t>(table)][key];
  for (std::size_t i = 0; i < values.ints.size(); ++i) {
    total.ints[i] = ValueLimits::saturatingAdd(total.ints[i], sign * values.ints[i]);
  }
  total.real += sign * values.real;
}

void RollupDelta::add(const TaskFigures& task, int sign) {
  if (!task.exists) {
    return;
  }
  std::vector<std::int64_t> vias{id("")};
  for (const std::string& model : task.models) {
    vias.push_back(id(model));
  }
  const std::int64_t none = id("");
  const TaskFigures::Sums sums = task.sums();
  const bool completed = task.status == "COMPLETED";
  const bool abandoned = task.status == "ABANDONED";

  for (const std::int64_t via : vias) {
    for (const Scope scope : {PerToolAndAgent, AllToolsAndAgents}) {
      const std::int64_t tool = scope == PerToolAndAgent ? id(task.sourceTool) : none;
      const std::int64_t agent = scope == PerToolAndAgent ? id(task.agentId) : none;
      // Hours where the ends of a range without a model filter are read.
      const bool hours = via == none;
      for (const std::int64_t span : {kBlockMs, kDayMs, kHourMs}) {
        if (span == kHourMs && !hours) {
          continue;
        }
        const std::int64_t started = floorTo(task.startedMs, span);
        for (const EventQuarter& q : task.events) {
          Values v;
          v.ints = {q.events, q.input, q.output, q.cacheWrite, q.cacheRead, q.unpriced};
          v.real = q.costUsd;
          bump(kEvents,
               {via, scope, span, floorTo(q.quarterMs, span), tool, agent, id(q.eventType),
                id(q.model), q.retry ? 1 : 0},
               v, sign);
        }
        Values taskValues;
        taskValues.ints = {sums.tasks,        sums.retriedTasks, sums.retries,   sums.inputTokens,
                           sums.outputTokens, sums.ended,        sums.durationMs};
        bump(kTasks,
             {via, scope, span, started, tool, agent, id(task.status), task.durationBucket()},
             taskValues, sign);
        if (scope == AllToolsAndAgents) {
          bump(kTasks, {via, PerTool, span, started, id(task.sourceTool), none, none, -1},
               taskValues, sign);
          bump(kTasks, {via, PerAgent, span, started, none, id(task.agentId), none, -1}, taskValues,
               sign);
        }
        if (task.repoName) {
          Values repo;
          repo.ints = {sums.tasks, sums.completed, sums.retries};
          bump(kRepos, {via, scope, span, started, tool, agent, id(*task.repoName)}, repo, sign);
        }
        for (const std::string& model : task.models) {
          Values use;
          use.ints = {sums.tasks, sums.retriedTasks, sums.retries};
          bump(kModelUses, {via, scope, span, started, tool, agent, id(model)}, use, sign);
        }
      }

      const auto quarter = [&](std::int64_t ms, Counter counter, std::int64_t count) {
        const std::int64_t day = floorTo(ms, kDayMs);
        Quarters& quarters = activity_[{via, scope, day, tool, agent}];
        const auto index = static_cast<std::size_t>((ms - day) / kQuarterMs);
        quarters[index * kCounters + counter] += sign * count;
      };
      for (const EventQuarter& q : task.events) {
        quarter(q.quarterMs, Events, q.events);
        if (q.retry) {
          quarter(q.quarterMs, Retries, q.events);
        }
      }
      quarter(task.startedMs, Started, 1);
      if (completed || abandoned) {
        quarter(task.settledMs(), completed ? Completed : Abandoned, 1);
      }
    }
  }
}

namespace {

// Each table's upserts and delete, made once. `add` is for a change that
// raises the row's count, which can never leave it empty; `upsert` returns
// the count after the change, so a row that fell to zero can be deleted.
// On PostgreSQL, `serverAdd` applies a batch of changes given as arrays (a
// statement per row is a round trip per row) and `serverRemove` deletes the
// rows of the keys given that fell to zero.
struct TableSql {
  std::string add;
  std::string upsert;
  std::string remove;
  std::string serverAdd;
  std::string serverRemove;
};

const std::array<TableSql, 4>& tableSql() {
  static const std::array<TableSql, 4> sql = [] {
    std::array<TableSql, 4> made;
    for (std::size_t t = 0; t < made.size(); ++t) {
      const RollupDelta::Table& layout = tables()[t];
      std::vector<const char*> values = layout.ints;
      if (layout.real) {
        values.push_back(layout.real);
      }
      std::string placeholders;
      for (std::size_t i = 0; i < layout.keys.size() + values.size(); ++i) {
        placeholders += i == 0 ? "?" : ", ?";
      }
      std::string updates;
      for (const char* column : values) {
        updates += updates.empty() ? "" : ", ";
        updates +=
            std::string(column) + " = " + layout.name + "." + column + " + excluded." + column;
      }
      // The key is named: PostgreSQL requires it (SQLite takes either).
      made[t].add = "INSERT INTO " + std::string(layout.name) + " (" +
                    joinedColumns(layout.keys, ", ") + ", " + joinedColumns(values, ", ") +
                    ") VALUES (" + placeholders + ") ON CONFLICT (" +
                    joinedColumns(layout.keys, ", ") + ") DO UPDATE SET " + updates;
      made[t].upsert = made[t].add + " RETURNING " + layout.ints.front();
      made[t].remove = "DELETE FROM " + std::string(layout.name) + " WHERE " +
                       joinedColumns(layout.keys, " AND ", " = ?");
      std::string keyArrays;
      std::string keyMatch;
      for (std::size_t k = 0; k < layout.keys.size(); ++k) {
        keyArrays += k == 0 ? "" : ", ";
        keyArrays += (layout.textKeys & (1u << k)) ? "CAST(? AS TEXT[])" : "CAST(? AS BIGINT[])";
        keyMatch += std::string(" AND ") + layout.name + "." + layout.keys[k] + " = k." +
                    layout.keys[k];
      }
      std::string valueArrays;
      for (std::size_t i = 0; i < values.size(); ++i) {
        valueArrays += ", ";
        valueArrays += i < layout.ints.size() ? "CAST(? AS BIGINT[])" : "CAST(? AS DOUBLE PRECISION[])";
      }
      made[t].serverAdd = "INSERT INTO " + std::string(layout.name) + " (" +
                          joinedColumns(layout.keys, ", ") + ", " + joinedColumns(values, ", ") +
                          ") SELECT * FROM unnest(" + keyArrays + valueArrays +
                          ") ON CONFLICT (" + joinedColumns(layout.keys, ", ") +
                          ") DO UPDATE SET " + updates;
      made[t].serverRemove = "DELETE FROM " + std::string(layout.name) + " USING unnest(" +
                             keyArrays + ") AS k(" + joinedColumns(layout.keys, ", ") +
                             ") WHERE " + layout.name + "." + layout.ints.front() + " = 0" +
                             keyMatch;
    }
    return made;
  }();
  return sql;
}

} // namespace

void RollupDelta::write(sql::Connection& db, StatementCache* cache) {
  std::unique_ptr<StatementCache> own = cache ? nullptr : std::make_unique<StatementCache>(db);
  StatementCache& statements = cache ? *cache : *own;
  const bool onServer = statements.db().engine() == sql::Engine::Postgres;
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    if (onServer) {
      writeToServer(statements, t);
      tables_[t].clear();
      continue;
    }
    const Table& layout = tables()[t];
    const auto bindKey = [&](sql::Statement& st, const Key& key) {
      for (std::size_t k = 0; k < layout.keys.size(); ++k) {
        if (layout.textKeys & (1u << k)) {
          st.bind(static_cast<int>(k) + 1, names_[static_cast<std::size_t>(key[k])]);
        } else {
          st.bind(static_cast<int>(k) + 1, key[k]);
        }
      }
    };
    for (const auto& [key, change] : tables_[t]) {
      if (isZero(change)) {
        continue;
      }
      // Stored counts are never negative: a change that adds to the count
      // cannot empty the row.
      const bool grows = change.ints.front() > 0;
      sql::Statement& upsert =
          statements.get(grows ? tableSql()[t].add.c_str() : tableSql()[t].upsert.c_str());
      bindKey(upsert, key);
      int index = static_cast<int>(layout.keys.size()) + 1;
      for (std::size_t i = 0; i < layout.ints.size(); ++i) {
        upsert.bind(index++, change.ints[i]);
      }
      if (layout.real) {
        upsert.bind(index, change.real);
      }
      const bool emptied = upsert.executeStep() && !grows && upsert.getColumn(0).getInt64() == 0;
      upsert.reset();
      if (emptied) {
        sql::Statement& remove = statements.get(tableSql()[t].remove.c_str());
        bindKey(remove, key);
        remove.exec();
      }
    }
    tables_[t].clear();
  }

  static constexpr const char* kLoad = "SELECT quarters FROM activity_days WHERE via_model = ? "
                                       "AND scope = ? AND day_ms = ? AND source_tool = ? AND "
                                       "agent_id = ?";
  static constexpr const char* kSave =
      "INSERT INTO activity_days (via_model, scope, day_ms, source_tool, agent_id, quarters) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (via_model, scope, day_ms, source_tool, agent_id) "
      "DO UPDATE SET quarters = excluded.quarters";
  static constexpr const char* kRemove = "DELETE FROM activity_days WHERE via_model = ? AND "
                                         "scope = ? AND day_ms = ? AND source_tool = ? AND "
                                         "agent_id = ?";
  for (const auto& [key, change] : activity_) {
    bool changed = false;
    for (const std::int64_t count : change) {
      changed = changed || count != 0;
    }
    if (!changed) {
      continue;
    }
    // The binding is captured by an init-capture: clang before 16 cannot
    // capture a structured binding itself.
    const auto bindKey = [this, &key = key](sql::Statement& st) {
      st.bind(1, names_[static_cast<std::size_t>(key[0])]);
      st.bind(2, key[1]);
      st.bind(3, key[2]);
      st.bind(4, names_[static_cast<std::size_t>(key[3])]);
      st.bind(5, names_[static_cast<std::size_t>(key[4])]);
    };
    if (statements.db().engine() == sql::Engine::Postgres) {
      // Read, added to and written back: on a server that several managers
      // write to, one at a time for each row (the lock ends with the
      // transaction). SQLite has one writer.
      std::string name = names_[static_cast<std::size_t>(key[0])];
      for (const std::int64_t part : {key[1], key[2]}) {
        name.append(1, '\x1f').append(std::to_string(part));
      }
      name.append(1, '\x1f').append(names_[static_cast<std::size_t>(key[3])]);
      name.append(1, '\x1f').append(names_[static_cast<std::size_t>(key[4])]);
      sql::Statement& lock = statements.get("SELECT pg_advisory_xact_lock(?)");
      lock.bind(1, static_cast<std::int64_t>(util::wordHash64(name, kActivityLockSeed)));
      lock.executeStep();
    }
    sql::Statement& load = statements.get(kLoad);
    bindKey(load);
    Quarters quarters{};
    if (load.executeStep()) {
      const sql::Column blob = load.getColumn(0);
      quarters = decode(blob.getBlob(), blob.getBytes());
    }
    load.reset();
    bool any = false;
    for (std::size_t i = 0; i < quarters.size(); ++i) {
      quarters[i] += change[i];
      any = any || quarters[i] != 0;
    }
    sql::Statement& st = statements.get(any ? kSave : kRemove);
    bindKey(st);
    if (any) {
      const std::string blob = encode(quarters);
      st.bind(6, blob.data(), static_cast<int>(blob.size()));
    }
    st.exec();
  }
  activity_.clear();
}

void RollupDelta::writeToServer(StatementCache& statements, std::size_t t) {
  const Table& layout = tables()[t];
  const std::size_t valueCount = layout.ints.size() + (layout.real ? 1 : 0);
  std::vector<sql::ArrayLiteral> columns(layout.keys.size() + valueCount);
  std::vector<sql::ArrayLiteral> shrunk(layout.keys.size());
  bool any = false;
  bool anyShrunk = false;
  const auto addKey = [&](std::vector<sql::ArrayLiteral>& into, const Key& key) {
    for (std::size_t k = 0; k < layout.keys.size(); ++k) {
      if (layout.textKeys & (1u << k)) {
        into[k].add(names_[static_cast<std::size_t>(key[k])]);
      } else {
        into[k].add(key[k]);
      }
    }
  };
  // In key order, as on SQLite: managers writing at once lock rows in one order.
  for (const auto& [key, change] : tables_[t]) {
    if (isZero(change)) {
      continue;
    }
    any = true;
    addKey(columns, key);
    for (std::size_t i = 0; i < layout.ints.size(); ++i) {
      columns[layout.keys.size() + i].add(change.ints[i]);
    }
    if (layout.real) {
      columns.back().add(change.real);
    }
    // Stored counts are never negative: a change that adds to the count
    // cannot empty the row.
    if (change.ints.front() <= 0) {
      anyShrunk = true;
      addKey(shrunk, key);
    }
  }
  if (!any) {
    return;
  }
  sql::Statement& add = statements.get(tableSql()[t].serverAdd.c_str());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    add.bind(static_cast<int>(c) + 1, std::move(columns[c]).finish());
  }
  add.exec();
  if (anyShrunk) {
    sql::Statement& remove = statements.get(tableSql()[t].serverRemove.c_str());
    for (std::size_t k = 0; k < shrunk.size(); ++k) {
      remove.bind(static_cast<int>(k) + 1, std::move(shrunk[k]).finish());
    }
    remove.exec();
  }
}

void RollupDelta::addStored(sql::Connection& db, int sign) {
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    const Table& layout = tables()[t];
    std::string columns =
        joinedColumns(layout.keys, ", ") + ", " + joinedColumns(layout.ints, ", ");
    if (layout.real) {
      columns += std::string(", ") + layout.real;
    }
    sql::Statement rows(db, "SELECT " + columns + " FROM " + layout.name);
    while (rows.executeStep()) {
      Key key{};
      int column = 0;
      for (std::size_t k = 0; k < layout.keys.size(); ++k, ++column) {
        key[k] = (layout.textKeys & (1u << k)) ? id(rows.getColumn(column).getString())
                                               : rows.getColumn(column).getInt64();
      }
      Values v;
      for (std::size_t i = 0; i < layout.ints.size(); ++i, ++column) {
        v.ints[i] = rows.getColumn(column).getInt64();
      }
      if (layout.real) {
        v.real = rows.getColumn(column).getDouble();
      }
      if (v.ints.front() == 0) {
        emptyStored_.push_back(std::string(layout.name) + ": a row of no " + layout.ints.front() +
                               " kept");
      }
      bump(static_cast<int>(t), key, v, sign);
    }
  }
  sql::Statement days(
      db, "SELECT via_model, scope, day_ms, source_tool, agent_id, quarters FROM activity_days");
  while (days.executeStep()) {
    Quarters& quarters = activity_[{id(days.getColumn(0).getString()), days.getColumn(1).getInt64(),
                                    days.getColumn(2).getInt64(), id(days.getColumn(3).getString()),
                                    id(days.getColumn(4).getString())}];
    const sql::Column blob = days.getColumn(5);
    const Quarters stored = decode(blob.getBlob(), blob.getBytes());
    for (std::size_t i = 0; i < quarters.size(); ++i) {
      quarters[i] += sign * stored[i];
    }
  }
}

std::vector<std::string> RollupDelta::nonZero() const {
  std::vector<std::string> found;
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    for (const auto& [key, change] : tables_[t]) {
      if (!isZero(change)) {
        std::string text = tables()[t].name;
        for (std::size_t k = 0; k < tables()[t].keys.size(); ++k) {
          text += k == 0 ? " " : "/";
          text += (tables()[t].textKeys & (1u << k)) ? names_[static_cast<std::size_t>(key[k])]
                                                     : std::to_string(key[k]);
        }
        found.push_back(std::move(text));
      }
    }
  }
  for (const auto& [key, change] : activity_) {
    for (const std::int64_t count : change) {
      if (count != 0) {
        found.push_back("activity_days " + names_[static_cast<std::size_t>(key[0])] + "/" +
                        std::to_string(key[1]) + "/" + std::to_string(key[2]) + "/" +
                        names_[static_cast<std::size_t>(key[3])] + "/" +
                        names_[static_cast<std::size_t>(key[4])]);
        break;
      }
    }
  }
  return found;
}

namespace {

constexpr std::size_t kRecordBytes = 1 + 4 * RollupDelta::kCounters;

std::int64_t readInt32(const unsigned char* in) {
  const std::uint32_t raw = std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 |
                            std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
  return static_cast<std::int32_t>(raw);
}

} // namespace

RollupDelta::Quarters RollupDelta::decode(const void* data, int bytes) {
  Quarters quarters{};
  const auto size = static_cast<std::size_t>(bytes);
  if (bytes < 0 || size % kRecordBytes != 0) {
    throw std::runtime_error("an activity_days row has " + std::to_string(bytes) +
                             " bytes, not a whole number of quarter records");
  }
  const auto* in = static_cast<const unsigned char*>(data);
  for (std::size_t at = 0; at < size; at += kRecordBytes) {
    const std::size_t quarter = in[at];
    if (quarter >= kQuartersPerDay) {
      throw std::runtime_error("an activity_days row names quarter " + std::to_string(quarter));
    }
    for (std::size_t c = 0; c < kCounters; ++c) {
      quarters[quarter * kCounters + c] = readInt32(in + at + 1 + 4 * c);
    }
  }
  return quarters;
}

std::string RollupDelta::encode(const Quarters& quarters) {
  std::string blob;
  for (std::size_t quarter = 0; quarter < kQuartersPerDay; ++quarter) {
    const auto* counters = &quarters[quarter * kCounters];
    bool any = false;
    for (std::size_t c = 0; c < kCounters; ++c) {
      any = any || counters[c] != 0;
    }
    if (!any) {
      continue;
    }
    blob.push_back(static_cast<char>(quarter));
    for (std::size_t c = 0; c < kCounters; ++c) {
      const auto raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(counters[c]));
      for (int b = 0; b < 4; ++b) {
        blob.push_back(static_cast<char>((raw >> (8 * b)) & 0xFF));
      }
    }
  }
  return blob;
}

} // namespace manager::store
