#pragma once

#include "manager/dashboard/dashboard_query.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace manager::store {
class Database;
}

namespace manager::dashboard {

class EventRange;

// Where agents went round in circles in a range: the files edited again after
// a failure (EDIT events marked as retries, by their `file`), the test
// commands that failed (TEST_FAIL by `test`) and the tools whose calls were
// rejected (DIFF_REJECTED by `tool`). Each list is ordered by count, at most
// `limit` entries, each with the tasks involved (most affected first).
class RetryHotspots final {
public:
  static constexpr std::size_t kMaxTasksPerEntry = 10;

  explicit RetryHotspots(store::Database& db) : db_(db) {}

  // {"files": [{"file", "count", "taskCount", "tasks": [{"id", "count"}]}],
  //  "failingTests": [{"test", ...}], "rejectedTools": [{"tool", ...}]}
  [[nodiscard]] nlohmann::ordered_json compute(const DashboardQuery& query, std::size_t limit);

  // What compute() asks the store for the events of `range`: their counts by
  // kind, name and task, read from the store's index of such events (no
  // payload is read). Its placeholders are the range's.
  [[nodiscard]] static std::string statement(const EventRange& range);

private:
  store::Database& db_;
};

} // namespace manager::dashboard
