/*
 * Decodes the inherited summary fields through TaskSummary::fromJson, assigned via the base
 * reference, then the timeline records.
 */
#include "models/task_detail.h"

namespace models {

TaskDetail TaskDetail::fromJson(const json::Json& object) {
  TaskDetail detail;
  static_cast<TaskSummary&>(detail) = TaskSummary::fromJson(object);
  detail.timeline = json::readRecordList(object, "timeline", TaskTimelineEvent::fromJson);
  return detail;
}

} // namespace models
