#include "manager/dashboard/dashboard_tables.h"

#include "manager/util/timestamps.h"

#include <algorithm>
#include <map>
#include <set>

namespace manager::dashboard {

namespace {

using Json = nlohmann::ordered_json;

Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

} // namespace

Json DashboardTables::topRetryTasks(const std::vector<TaskFact>& tasks) {
  std::vector<const TaskFact*> retried;
  for (const TaskFact& task : tasks) {
    if (task.retryCount > 0) {
      retried.push_back(&task);
    }
  }
  std::stable_sort(retried.begin(), retried.end(), [](const TaskFact* a, const TaskFact* b) {
    return a->retryCount != b->retryCount ? a->retryCount > b->retryCount
                                          : a->startedMs > b->startedMs;
  });
  Json list = Json::array();
  for (std::size_t i = 0; i < retried.size() && i < kTopRetryTaskCount; ++i) {
    const TaskFact& t = *retried[i];
    list.push_back(Json{{"id", t.id},
                        {"title", optionalText(t.title)},
                        {"sourceTool", t.sourceTool},
                        {"status", t.status},
                        {"startedAt", util::Timestamps::format(t.startedMs)},
                        {"retryCount", t.retryCount}});
  }
  return list;
}

Json DashboardTables::byAgent(const std::vector<TaskFact>& tasks) {
  struct Figures {
    std::string name;
    std::int64_t tasks = 0, retries = 0, input = 0, output = 0, ended = 0;
    double endedSeconds = 0;
  };
  std::map<std::string, Figures> agents;
  for (const TaskFact& task : tasks) {
    if (!task.agentId) {
      continue;
    }
    Figures& f = agents[*task.agentId];
    f.name = task.agentName;
    ++f.tasks;
    f.retries += task.retryCount;
    f.input += task.inputTokens;
    f.output += task.outputTokens;
    if (task.endedMs) {
      ++f.ended;
      f.endedSeconds +=
          static_cast<double>(std::max<std::int64_t>(0, *task.endedMs - task.startedMs)) / 1000.0;
    }
  }
  std::vector<std::pair<std::string, Figures>> rows(agents.begin(), agents.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second.tasks > b.second.tasks; });
  Json list = Json::array();
  for (const auto& [id, f] : rows) {
    list.push_back(Json{
        {"agentId", id},
        {"agentName", f.name},
        {"taskCount", f.tasks},
        {"retryCount", f.retries},
        {"inputTokens", f.input},
        {"outputTokens", f.output},
        {"avgDurationSec", f.ended > 0 ? f.endedSeconds / static_cast<double>(f.ended) : 0.0}});
  }
  return list;
}

Json DashboardTables::byRepo(const std::vector<TaskFact>& tasks) {
  struct Figures {
    std::int64_t tasks = 0, completed = 0, retries = 0;
  };
  std::map<std::string, Figures> repos;
  for (const TaskFact& task : tasks) {
    if (!task.repoName) {
      continue;
    }
    Figures& f = repos[*task.repoName];
    ++f.tasks;
    f.completed += task.status == "COMPLETED" ? 1 : 0;
    f.retries += task.retryCount;
  }
  std::vector<std::pair<std::string, Figures>> rows(repos.begin(), repos.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second.tasks > b.second.tasks; });
  Json list = Json::array();
  for (const auto& [repo, f] : rows) {
    list.push_back(Json{{"repoName", repo},
                        {"taskCount", f.tasks},
                        {"totalCount", f.tasks},
                        {"completedCount", f.completed},
                        {"retryCount", f.retries}});
  }
  return list;
}

Json DashboardTables::agentHealth(const std::vector<TaskFact>& tasks,
                                  const std::vector<AgentStanding>& standings, std::int64_t nowMs) {
  std::set<std::string> seen;
  for (const TaskFact& task : tasks) {
    if (task.agentId) {
      seen.insert(*task.agentId);
    }
  }
  Json list = Json::array();
  for (const AgentStanding& agent : standings) {
    if (seen.count(agent.id) == 0) {
      continue;
    }
    const bool stale = !agent.lastHeartbeatMs || nowMs - *agent.lastHeartbeatMs > kStaleAfterMs;
    list.push_back(Json{{"agentId", agent.id},
                        {"agentName", agent.name},
                        {"lastHeartbeatAt", agent.lastHeartbeatMs ? Json(util::Timestamps::format(
                                                                        *agent.lastHeartbeatMs))
                                                                  : Json(nullptr)},
                        {"stale", stale},
                        {"totalSessions", agent.totalSessions},
                        {"activeTasks", agent.activeTasks}});
  }
  return list;
}

} // namespace manager::dashboard
