/*
 * Decodes a task-list page from an object, its items first.
 */
#include "models/task_list_response.h"

namespace models {

TaskListResponse TaskListResponse::fromJson(const json::Json& object) {
  json::requireObject(object, "task list");
  TaskListResponse page;
  page.items = json::readRecordList(object, "items", TaskSummary::fromJson);
  // Items are decoded first so their count can default the total: three items and no total key
  // give 3.
  page.totalCount = json::readInt(object, json::pickKey(object, "totalCount", "total_count"),
                                  static_cast<std::int64_t>(page.items.size()));
  return page;
}

} // namespace models
