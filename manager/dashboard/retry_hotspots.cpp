#include "manager/dashboard/retry_hotspots.h"

#include "manager/dashboard/event_range.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace manager::dashboard {

namespace {

using Json = nlohmann::ordered_json;

// Events without the payload member are still counted, under this name, so
// the totals agree with the retry counts elsewhere.
constexpr const char* kUnnamed = "(not recorded)";

struct Hotspot {
  std::int64_t count = 0;
  std::map<std::string, std::int64_t> tasks;
};

struct Kind {
  const char* eventType;
  const char* listName;
  const char* keyName;
};

constexpr Kind kKinds[] = {
    {"EDIT", "files", "file"},
    {"TEST_FAIL", "failingTests", "test"},
    {"DIFF_REJECTED", "rejectedTools", "tool"},
};

Json ranked(const std::map<std::string, Hotspot>& spots, const char* keyName, std::size_t limit) {
  std::vector<const std::pair<const std::string, Hotspot>*> order;
  for (const auto& entry : spots) {
    order.push_back(&entry);
  }
  // Most first; ties by name so the answer is the same on every call.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->second.count > b->second.count; });
  Json list = Json::array();
  for (std::size_t i = 0; i < order.size() && i < limit; ++i) {
    const auto& [key, spot] = *order[i];
    std::vector<std::pair<std::string, std::int64_t>> tasks(spot.tasks.begin(), spot.tasks.end());
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    Json taskList = Json::array();
    for (std::size_t t = 0; t < tasks.size() && t < RetryHotspots::kMaxTasksPerEntry; ++t) {
      taskList.push_back(Json{{"id", tasks[t].first}, {"count", tasks[t].second}});
    }
    list.push_back(Json{{keyName, key},
                        {"count", spot.count},
                        {"taskCount", static_cast<std::int64_t>(spot.tasks.size())},
                        {"tasks", std::move(taskList)}});
  }
  return list;
}

// The events counted: the store's index events_by_hotspot holds exactly these
// (the condition must stay the index's), each with its type, the payload
// member that names it (`hotspot`, NULL when the payload is not JSON) and its
// task.
constexpr const char* kCounted = R"sql(
        AND e.event_type IN ('EDIT', 'TEST_FAIL', 'DIFF_REJECTED')
        AND (e.event_type <> 'EDIT' OR e.is_retry_signal = 1)
      GROUP BY 1, 2, 3)sql";

} // namespace

std::string RetryHotspots::statement(const EventRange& range) {
  return "SELECT e.event_type, e.hotspot, e.task_id, COUNT(*)" + range.eventsFromWhere() + kCounted;
}

Json RetryHotspots::compute(const DashboardQuery& query, std::size_t limit) {
  std::map<std::string, std::map<std::string, Hotspot>> byKind;
  db_.read([&](sql::Connection& db) {
    const EventRange range(db, query);
    sql::Statement rows(db, statement(range));
    range.bind(rows);
    while (rows.executeStep()) {
      const sql::Column key = rows.getColumn(1);
      const std::string name =
          key.isNull() || key.getString().empty() ? std::string(kUnnamed) : key.getString();
      Hotspot& spot = byKind[rows.getColumn(0).getString()][name];
      const std::int64_t count = rows.getColumn(3).getInt64();
      spot.count += count;
      spot.tasks[rows.getColumn(2).getString()] += count;
    }
  });
  Json body = Json::object();
  for (const Kind& kind : kKinds) {
    body[kind.listName] = ranked(byKind[kind.eventType], kind.keyName, limit);
  }
  return body;
}

} // namespace manager::dashboard
