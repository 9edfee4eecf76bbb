#include "manager/dashboard/period_summary.h"


#include <cmath>
#include <map>
#include <set>

namespace manager::dashboard {

PeriodSummary PeriodSummary::of(const PeriodData& data) {
  PeriodSummary s;
  std::set<std::string> agents;
  std::int64_t tasksWithRetry = 0;
  std::int64_t endedCount = 0;
  double endedMinutes = 0;
  for (const TaskFact& task : data.tasks) {
    ++s.taskCount;
    if (task.status == "ACTIVE") {
      ++s.activeCount;
    } else if (task.status == "COMPLETED") {
      ++s.completedCount;
    } else if (task.status == "ABANDONED") {
      ++s.abandonedCount;
    }
    if (task.agentId) {
      agents.insert(*task.agentId);
    }
    if (task.retryCount > 0) {
      ++tasksWithRetry;
    }
    if (task.endedMs) {
      ++endedCount;
      endedMinutes +=
          static_cast<double>(std::max<std::int64_t>(0, *task.endedMs - task.startedMs)) / 60000.0;
    }
  }
  for (const EventGroup& group : data.events) {
    if (group.retry) {
      s.totalRetries += group.count;
    }
    if (group.eventType == "TOKEN_USAGE") {
      s.inputTokens += group.input + group.cacheWrite + group.cacheRead;
      s.outputTokens += group.output;
      s.estimatedCostUsd += group.costUsd;
    }
  }
  s.estimatedCostUsd = std::round(s.estimatedCostUsd * 1e6) / 1e6;
  s.agentCount = static_cast<std::int64_t>(agents.size());
  if (s.taskCount > 0) {
    s.avgRetries = static_cast<double>(s.totalRetries) / static_cast<double>(s.taskCount);
    s.retryRate = static_cast<double>(tasksWithRetry) / static_cast<double>(s.taskCount);
  }
  if (endedCount > 0) {
    s.avgSessionMinutes = endedMinutes / static_cast<double>(endedCount);
  }
  return s;
}

} // namespace manager::dashboard
