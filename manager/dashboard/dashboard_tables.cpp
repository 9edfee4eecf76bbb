/*
 * Formats the per-task, per-agent, per-repository and agent-health lists of the dashboard body as
 * JSON arrays. Each function copies figures that were already loaded into rows and ranks them
 * where needed with stable_sort, so ties keep the input's key order. Timestamps are written
 * through util::Timestamps::format.
 */
#include "manager/dashboard/dashboard_tables.h"

#include "manager/util/timestamps.h"

#include <algorithm>
#include <map>
#include <set>

namespace manager::dashboard {

namespace {

using Json = nlohmann::ordered_json;

// Missing text becomes JSON null rather than an empty string.
Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

} // namespace

// Takes at most the leading kTopRetryTaskCount entries as given; the list is not sorted here, so
// its order is the caller's.
Json DashboardTables::topRetryTasks(const std::vector<TaskFact>& mostRetried) {
  Json list = Json::array();
  for (std::size_t i = 0; i < mostRetried.size() && i < kTopRetryTaskCount; ++i) {
    const TaskFact& t = mostRetried[i];
    list.push_back(Json{{"id", t.id},
                        {"title", optionalText(t.title)},
                        {"sourceTool", t.sourceTool},
                        {"status", t.status},
                        {"startedAt", util::Timestamps::format(t.startedMs)},
                        {"retryCount", t.retryCount}});
  }
  return list;
}

// Rows are ranked by task count, with ties in agent id order, and the name falls back to the id.
// avgDurationSec divides the total duration by ended tasks only: 90,000 ms over 3 ended tasks
// gives 30.0, and with none ended it is 0.
Json DashboardTables::byAgent(const std::map<std::string, PartyFigures>& agents,
                              const std::map<std::string, std::string>& names) {
  std::vector<std::pair<std::string, PartyFigures>> rows(agents.begin(), agents.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second.tasks > b.second.tasks; });
  Json list = Json::array();
  for (const auto& [id, f] : rows) {
    const auto name = names.find(id);
    list.push_back(Json{{"agentId", id},
                        {"agentName", name == names.end() ? id : name->second},
                        {"taskCount", f.tasks},
                        {"retryCount", f.retries},
                        {"inputTokens", f.inputTokens},
                        {"outputTokens", f.outputTokens},
                        {"avgDurationSec", f.ended > 0 ? static_cast<double>(f.durationMs) / 1000.0 /
                                                             static_cast<double>(f.ended)
                                                       : 0.0}});
  }
  return list;
}

// taskCount and totalCount carry the same figure; rows are ranked by task count, with ties in
// repository name order.
Json DashboardTables::byRepo(const std::map<std::string, RepoGroup>& repos) {
  std::vector<std::pair<std::string, RepoGroup>> rows(repos.begin(), repos.end());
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

// Lists the standings in their given order, limited to agents with at least one task in the
// period's figures; an agent that has a standing but no tasks there is left out.
Json DashboardTables::agentHealth(const std::map<std::string, PartyFigures>& agents,
                                  const std::vector<AgentStanding>& standings, std::int64_t nowMs) {
  std::set<std::string> seen;
  for (const auto& [id, figures] : agents) {
    if (figures.tasks > 0) {
      seen.insert(id);
    }
  }
  Json list = Json::array();
  for (const AgentStanding& agent : standings) {
    if (seen.count(agent.id) == 0) {
      continue;
    }
    // An agent is stale when no heartbeat was ever recorded or the last one is more than
    // kStaleAfterMs before nowMs; a heartbeat exactly kStaleAfterMs old still counts as fresh.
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
