/*
 * Folds a period's grouped task and event rows into its headline figures, in one pass over each
 * list. Task groups give counts by status, the tasks with a retry and the time of ended tasks.
 * Event groups give retries, tokens and cost, and each average divides only when its count is
 * above zero.
 */
#include "manager/dashboard/period_summary.h"


#include <cmath>

namespace manager::dashboard {

PeriodSummary PeriodSummary::of(const PeriodData& data) {
  PeriodSummary s;
  std::int64_t tasksWithRetry = 0;
  std::int64_t endedCount = 0;
  std::int64_t endedMs = 0;
  for (const TaskGroup& group : data.tasks) {
    s.taskCount += group.tasks;
    if (group.status == "ACTIVE") {
      s.activeCount += group.tasks;
    } else if (group.status == "COMPLETED") {
      s.completedCount += group.tasks;
    } else if (group.status == "ABANDONED") {
      s.abandonedCount += group.tasks;
    }
    tasksWithRetry += group.retriedTasks;
    // A negative bucket marks a task that has not ended, so it stays out of the session average.
    if (group.durationBucket >= 0) {
      endedCount += group.tasks;
      endedMs += group.durationMs;
    }
  }
  for (const EventGroup& group : data.events) {
    if (group.retry) {
      s.totalRetries += group.count;
    }
    if (group.eventType == "TOKEN_USAGE") {
      // Input tokens add fresh input and both kinds of cache traffic.
      s.inputTokens += group.input + group.cacheWrite + group.cacheRead;
      s.outputTokens += group.output;
      s.estimatedCostUsd += group.costUsd;
    }
  }
  // Rounds to a millionth of a dollar, e.g. 0.12345678 becomes 0.123457.
  s.estimatedCostUsd = std::round(s.estimatedCostUsd * 1e6) / 1e6;
  s.agentCount = static_cast<std::int64_t>(data.agents.size());
  if (s.taskCount > 0) {
    s.avgRetries = static_cast<double>(s.totalRetries) / static_cast<double>(s.taskCount);
    s.retryRate = static_cast<double>(tasksWithRetry) / static_cast<double>(s.taskCount);
  }
  if (endedCount > 0) {
    // E.g. two ended tasks with 300000 ms in all give 300000 / 60000 / 2 = 2.5 minutes.
    s.avgSessionMinutes =
        static_cast<double>(endedMs) / 60000.0 / static_cast<double>(endedCount);
  }
  return s;
}

} // namespace manager::dashboard
