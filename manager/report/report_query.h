#pragma once

#include "manager/store/task_filter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace manager::report {

// What a report or an export covers: the requests (and tasks) of [fromMs,
// toMs], both inclusive and each optional, of the tasks
// that match the filters. The filters are the dashboard's (a tool, an agent,
// a model the task used) and a project: the task's repository name, its
// project folder, or that folder's last part.
struct ReportQuery {
  std::optional<std::int64_t> fromMs;
  std::optional<std::int64_t> toMs;
  // The clock of the active billing block's burn rate.
  std::int64_t nowMs = 0;
  std::optional<std::string> sourceTool;
  std::optional<std::string> agentId;
  std::optional<std::string> model;
  std::optional<std::string> project;

  // The condition on the tasks these filters make (values bound, never spliced).
  [[nodiscard]] store::TaskFilter taskFilter() const {
    store::TaskFilter filter;
    filter.sourceTool = sourceTool;
    filter.agentId = agentId;
    filter.model = model;
    filter.project = project;
    return filter;
  }
};

} // namespace manager::report
