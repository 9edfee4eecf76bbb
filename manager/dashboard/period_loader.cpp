#include "manager/dashboard/period_loader.h"

#include "manager/store/task_filter.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <unordered_map>

namespace manager::dashboard {

namespace {

constexpr std::int64_t kSlotMs = 15 * 60 * 1000;

store::TaskFilter filterOf(const DashboardQuery& query) {
  store::TaskFilter filter;
  filter.sourceTool = query.sourceTool;
  filter.agentId = query.agentId;
  filter.model = query.model;
  return filter;
}

std::optional<std::string> optionalText(const SQLite::Column& column) {
  if (column.isNull()) {
    return std::nullopt;
  }
  return column.getString();
}

// "<column> >= ? AND <column> <= ?" for the bounds that are set.
std::string rangeCondition(const std::string& column, std::optional<std::int64_t> from,
                           std::optional<std::int64_t> to) {
  std::string condition = "1";
  if (from) {
    condition += " AND " + column + " >= ?";
  }
  if (to) {
    condition += " AND " + column + " <= ?";
  }
  return condition;
}

int bindRange(SQLite::Statement& st, int index, std::optional<std::int64_t> from,
              std::optional<std::int64_t> to) {
  if (from) {
    st.bind(index++, *from);
  }
  if (to) {
    st.bind(index++, *to);
  }
  return index;
}

} // namespace

PeriodData PeriodLoader::load(const DashboardQuery& query, std::optional<std::int64_t> from,
                              std::optional<std::int64_t> to, bool breakdowns) {
  PeriodData data;
  store::TaskFilter taskFilter = filterOf(query);
  taskFilter.fromMs = from;
  taskFilter.toMs = to;
  const store::TaskFilter::Sql tasksWhere = taskFilter.toSql("t");

  SQLite::Statement tasks(db_, R"sql(
    SELECT t.id, t.source_tool, t.agent_id, COALESCE(a.name, t.agent_id, ''), t.status, t.title,
           t.started_ms, t.ended_ms, t.repo_name
    FROM tasks t LEFT JOIN agents a ON a.id = t.agent_id
    WHERE )sql" + tasksWhere.condition);
  tasksWhere.bind(tasks);
  std::unordered_map<std::string, std::size_t> indexById;
  while (tasks.executeStep()) {
    TaskFact fact;
    fact.id = tasks.getColumn(0).getString();
    fact.sourceTool = tasks.getColumn(1).getString();
    fact.agentId = optionalText(tasks.getColumn(2));
    fact.agentName = tasks.getColumn(3).getString();
    fact.status = tasks.getColumn(4).getString();
    fact.title = optionalText(tasks.getColumn(5));
    fact.startedMs = tasks.getColumn(6).getInt64();
    if (!tasks.getColumn(7).isNull()) {
      fact.endedMs = tasks.getColumn(7).getInt64();
    }
    fact.repoName = optionalText(tasks.getColumn(8));
    indexById.emplace(fact.id, data.tasks.size());
    data.tasks.push_back(std::move(fact));
  }

  // Each task's totals over all its events, per model, read from the covering
  // index; the same rows tell which models each task used.
  SQLite::Statement totals(db_, R"sql(
    SELECT e.task_id, e.model, SUM(e.is_retry_signal),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE'
                    THEN e.input_tokens + e.cache_write_tokens + e.cache_read_tokens ELSE 0 END),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.output_tokens ELSE 0 END)
    FROM events e WHERE e.task_id IN (SELECT t.id FROM tasks t WHERE )sql" +
                                    tasksWhere.condition + ") GROUP BY e.task_id, e.model");
  tasksWhere.bind(totals);
  while (totals.executeStep()) {
    const std::string taskId = totals.getColumn(0).getString();
    const auto it = indexById.find(taskId);
    if (it == indexById.end()) {
      continue;
    }
    TaskFact& fact = data.tasks[it->second];
    fact.retryCount += totals.getColumn(2).getInt64();
    fact.inputTokens += totals.getColumn(3).getInt64();
    fact.outputTokens += totals.getColumn(4).getInt64();
    if (breakdowns && !totals.getColumn(1).isNull()) {
      data.taskModels.push_back({taskId, totals.getColumn(1).getString()});
    }
  }

  // Events in range of tasks matching the filters, whenever the task started.
  const store::TaskFilter eventFilter = filterOf(query);
  const bool filtered = eventFilter.sourceTool || eventFilter.agentId || eventFilter.model;
  const store::TaskFilter::Sql eventTasks = eventFilter.toSql("t");
  // Without filters the join to tasks is not needed.
  const std::string eventSource =
      filtered ? " FROM events e JOIN tasks t ON t.id = e.task_id WHERE " : " FROM events e WHERE ";
  const std::string eventWhere =
      rangeCondition("e.occurred_ms", from, to) + " AND " + eventTasks.condition;

  SQLite::Statement events(db_, R"sql(
    SELECT e.event_type, e.model, e.is_retry_signal, COUNT(*),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.input_tokens ELSE 0 END),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.output_tokens ELSE 0 END),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.cache_write_tokens ELSE 0 END),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.cache_read_tokens ELSE 0 END),
           TOTAL(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.cost_usd END),
           SUM(e.event_type = 'TOKEN_USAGE' AND e.cost_usd IS NULL))sql" +
                                    eventSource + eventWhere + " GROUP BY 1, 2, 3");
  eventTasks.bind(events, bindRange(events, 1, from, to));
  while (events.executeStep()) {
    EventGroup group;
    group.eventType = events.getColumn(0).getString();
    group.model = optionalText(events.getColumn(1));
    group.retry = events.getColumn(2).getInt() != 0;
    group.count = events.getColumn(3).getInt64();
    group.input = events.getColumn(4).getInt64();
    group.output = events.getColumn(5).getInt64();
    group.cacheWrite = events.getColumn(6).getInt64();
    group.cacheRead = events.getColumn(7).getInt64();
    group.costUsd = events.getColumn(8).getDouble();
    group.unpriced = events.getColumn(9).getInt64();
    data.events.push_back(std::move(group));
  }
  if (!breakdowns) {
    return data;
  }

  SQLite::Statement slots(db_, "SELECT e.occurred_ms / ?, COUNT(*), SUM(e.is_retry_signal)" +
                                   eventSource + eventWhere + " GROUP BY 1");
  slots.bind(1, kSlotMs);
  eventTasks.bind(slots, bindRange(slots, 2, from, to));
  while (slots.executeStep()) {
    data.slots.push_back({slots.getColumn(0).getInt64() * kSlotMs, slots.getColumn(1).getInt64(),
                          slots.getColumn(2).getInt64()});
  }

  return data;
}

AvailableValues PeriodLoader::available(std::optional<std::int64_t> from,
                                        std::optional<std::int64_t> to) {
  AvailableValues values;
  SQLite::Statement tools(db_, "SELECT DISTINCT source_tool FROM tasks WHERE " +
                                   rangeCondition("started_ms", from, to) + " ORDER BY 1");
  bindRange(tools, 1, from, to);
  while (tools.executeStep()) {
    values.tools.push_back(tools.getColumn(0).getString());
  }
  SQLite::Statement models(db_, "SELECT DISTINCT model FROM events WHERE model IS NOT NULL AND " +
                                    rangeCondition("occurred_ms", from, to) + " ORDER BY 1");
  bindRange(models, 1, from, to);
  while (models.executeStep()) {
    values.models.push_back(models.getColumn(0).getString());
  }
  SQLite::Statement agents(db_, "SELECT DISTINCT t.agent_id, COALESCE(a.name, t.agent_id) "
                                "FROM tasks t LEFT JOIN agents a ON a.id = t.agent_id "
                                "WHERE t.agent_id IS NOT NULL AND " +
                                    rangeCondition("t.started_ms", from, to) + " ORDER BY 2, 1");
  bindRange(agents, 1, from, to);
  while (agents.executeStep()) {
    values.agents.emplace_back(agents.getColumn(0).getString(), agents.getColumn(1).getString());
  }
  return values;
}

std::vector<AgentStanding> PeriodLoader::agentStandings() {
  std::vector<AgentStanding> standings;
  SQLite::Statement rows(db_, R"sql(
    SELECT a.id, a.name, a.last_heartbeat_ms, COUNT(t.id),
           COALESCE(SUM(t.status = 'ACTIVE'), 0)
    FROM agents a LEFT JOIN tasks t ON t.agent_id = a.id
    GROUP BY a.id ORDER BY a.name, a.id)sql");
  while (rows.executeStep()) {
    AgentStanding standing;
    standing.id = rows.getColumn(0).getString();
    standing.name = rows.getColumn(1).getString();
    if (!rows.getColumn(2).isNull()) {
      standing.lastHeartbeatMs = rows.getColumn(2).getInt64();
    }
    standing.totalSessions = rows.getColumn(3).getInt64();
    standing.activeTasks = rows.getColumn(4).getInt64();
    standings.push_back(std::move(standing));
  }
  return standings;
}

} // namespace manager::dashboard
