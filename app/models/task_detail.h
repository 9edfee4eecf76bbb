#pragma once

#include "models/task_summary.h"
#include "models/task_timeline_event.h"

#include <vector>

namespace models {

// One task with its timeline: every summary field, decoded from the same keys
// with the same defaults, plus the events in the order received.
struct TaskDetail : TaskSummary {
  std::vector<TaskTimelineEvent> timeline;

  static TaskDetail fromJson(const json::Json& object);
};

} // namespace models
