#pragma once

#include "manager/dashboard/period_data.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace manager::dashboard {

// The dashboard's tables about single tasks, agents and repositories: the
// most retried tasks, per agent, per repository and the agents' health.
class DashboardTables final {
public:
  static constexpr std::size_t kTopRetryTaskCount = 5;
  // An agent whose last heartbeat is older than this is stale.
  static constexpr std::int64_t kStaleAfterMs = 15 * 60 * 1000;

  // `mostRetried`: the tasks with the most retries, most first.
  [[nodiscard]] static nlohmann::ordered_json topRetryTasks(const std::vector<TaskFact>& mostRetried);
  [[nodiscard]] static nlohmann::ordered_json
  byAgent(const std::map<std::string, PartyFigures>& agents,
          const std::map<std::string, std::string>& names);
  [[nodiscard]] static nlohmann::ordered_json byRepo(const std::map<std::string, RepoGroup>& repos);
  // The agents of `agents`, in the order of `standings`.
  [[nodiscard]] static nlohmann::ordered_json
  agentHealth(const std::map<std::string, PartyFigures>& agents, const std::vector<AgentStanding>& standings,
              std::int64_t nowMs);
};

} // namespace manager::dashboard
