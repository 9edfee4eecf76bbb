#pragma once

#include "manager/store/task_filter.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace manager::store {

class Database;

// Reads tasks as the API writes them: a summary with snake_case keys, the
// detail with its timeline of camelCase events in time order.
class TaskReader final {
public:
  explicit TaskReader(Database& db) : db_(db) {}

  // {"items": [...], "totalCount": n}, newest first.
  [[nodiscard]] nlohmann::ordered_json list(const TaskFilter& filter, std::int64_t page,
                                            std::int64_t size);
  // The task with its "timeline"; nothing when there is no such task.
  [[nodiscard]] std::optional<nlohmann::ordered_json> detail(const std::string& id);

private:
  Database& db_;
};

} // namespace manager::store
