#pragma once

#include "models/task_summary.h"

#include <cstdint>
#include <vector>

namespace models {

// One page of the task list.
struct TaskListResponse {
  std::vector<TaskSummary> items;
  std::int64_t totalCount = 0; // "totalCount", else "total_count", else the number of items

  static TaskListResponse fromJson(const json::Json& object);
};

} // namespace models
