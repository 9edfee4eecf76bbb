#include "manager/dashboard/period_loader.h"

#include "manager/store/task_filter.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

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
                              std::optional<std::int64_t> to) {
  PeriodData data;
  store::TaskFilter taskFilter = filterOf(query);
  taskFilter.fromMs = from;
  taskFilter.toMs = to;
  const store::TaskFilter::Sql tasksWhere = taskFilter.toSql("t");

  SQLite::Statement tasks(db_, R"sql(
    SELECT t.id, t.source_tool, t.agent_id, COALESCE(a.name, t.agent_id, ''), t.status, t.title,
           t.started_ms, t.ended_ms, t.repo_name,
           COALESCE(SUM(e.is_retry_signal), 0),
           COALESCE(SUM(CASE WHEN e.event_type = 'TOKEN_USAGE'
                        THEN e.input_tokens + e.cache_write_tokens + e.cache_read_tokens END), 0),
           COALESCE(SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.output_tokens END), 0)
    FROM tasks t
    LEFT JOIN agents a ON a.id = t.agent_id
    LEFT JOIN events e ON e.task_id = t.id
    WHERE )sql" + tasksWhere.condition +
                                   " GROUP BY t.id");
  tasksWhere.bind(tasks);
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
    fact.retryCount = tasks.getColumn(9).getInt64();
    fact.inputTokens = tasks.getColumn(10).getInt64();
    fact.outputTokens = tasks.getColumn(11).getInt64();
    data.tasks.push_back(std::move(fact));
  }

  SQLite::Statement models(db_, "SELECT DISTINCT e.task_id, e.model FROM events e "
                                "JOIN tasks t ON t.id = e.task_id WHERE e.model IS NOT NULL AND " +
                                    tasksWhere.condition);
  tasksWhere.bind(models);
  while (models.executeStep()) {
    data.taskModels.push_back({models.getColumn(0).getString(), models.getColumn(1).getString()});
  }

  // Events in range of tasks matching the filters, whenever the task started.
  const store::TaskFilter::Sql eventTasks = filterOf(query).toSql("t");
  SQLite::Statement events(db_, R"sql(
    SELECT e.event_type, e.model, e.is_retry_signal, e.occurred_ms / ?, COUNT(*),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.input_tokens ELSE 0 END),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.output_tokens ELSE 0 END),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.cache_write_tokens ELSE 0 END),
           SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.cache_read_tokens ELSE 0 END)
    FROM events e JOIN tasks t ON t.id = e.task_id
    WHERE )sql" + rangeCondition("e.occurred_ms", from, to) +
                                    " AND " + eventTasks.condition + " GROUP BY 1, 2, 3, 4");
  events.bind(1, kSlotMs);
  eventTasks.bind(events, bindRange(events, 2, from, to));
  while (events.executeStep()) {
    EventGroup group;
    group.eventType = events.getColumn(0).getString();
    group.model = optionalText(events.getColumn(1));
    group.retry = events.getColumn(2).getInt() != 0;
    group.slotMs = events.getColumn(3).getInt64() * kSlotMs;
    group.count = events.getColumn(4).getInt64();
    group.input = events.getColumn(5).getInt64();
    group.output = events.getColumn(6).getInt64();
    group.cacheWrite = events.getColumn(7).getInt64();
    group.cacheRead = events.getColumn(8).getInt64();
    data.events.push_back(std::move(group));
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
