#pragma once

#include "manager/dashboard/period_data.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace manager::dashboard {

// The dashboard's tables about single tasks, agents and repositories: the
// most retried tasks, per agent, per repository and the agents' health.
class DashboardTables final {
public:
  static constexpr std::size_t kTopRetryTaskCount = 5;
  // An agent whose last heartbeat is older than this is stale.
  static constexpr std::int64_t kStaleAfterMs = 15 * 60 * 1000;

  [[nodiscard]] static nlohmann::ordered_json topRetryTasks(const std::vector<TaskFact>& tasks);
  [[nodiscard]] static nlohmann::ordered_json byAgent(const std::vector<TaskFact>& tasks);
  [[nodiscard]] static nlohmann::ordered_json byRepo(const std::vector<TaskFact>& tasks);
  // The agents of `tasks`, in the order of `standings`.
  [[nodiscard]] static nlohmann::ordered_json
  agentHealth(const std::vector<TaskFact>& tasks, const std::vector<AgentStanding>& standings,
              std::int64_t nowMs);
};

} // namespace manager::dashboard
