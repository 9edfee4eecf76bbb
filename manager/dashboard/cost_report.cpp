#include "manager/dashboard/cost_report.h"

#include "manager/dashboard/event_range.h"
#include "manager/dashboard/price_table.h"
#include "manager/store/database.h"
#include "manager/util/local_calendar.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace manager::dashboard {

namespace {

using Json = nlohmann::ordered_json;

// Every time zone's offset is a whole number of quarter hours, so a quarter
// hour of UTC lies in exactly one local day.
constexpr std::int64_t kSlotMs = 15 * 60 * 1000;

struct Spend {
  TokenUse use;
  std::int64_t requests = 0;
  double costUsd = 0;

  void add(const TokenUse& more, std::int64_t count, double cost) {
    use.input += more.input;
    use.output += more.output;
    use.cacheWrite += more.cacheWrite;
    use.cacheRead += more.cacheRead;
    requests += count;
    costUsd += cost;
  }
};

double roundCost(double usd) {
  return std::round(usd * 1e6) / 1e6;
}

// Input counts fresh input plus cache writes and reads, as on the dashboard.
Json figures(const char* keyName, const std::string& key, const Spend& spend) {
  return Json{{keyName, key},
              {"costUsd", roundCost(spend.costUsd)},
              {"inputTokens", spend.use.input + spend.use.cacheWrite + spend.use.cacheRead},
              {"outputTokens", spend.use.output},
              {"cacheWriteTokens", spend.use.cacheWrite},
              {"cacheReadTokens", spend.use.cacheRead},
              {"requests", spend.requests}};
}

Json byCost(const std::map<std::string, Spend>& spends, const char* keyName) {
  std::vector<const std::pair<const std::string, Spend>*> order;
  for (const auto& entry : spends) {
    order.push_back(&entry);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return a->second.costUsd > b->second.costUsd;
  });
  Json list = Json::array();
  for (const auto* entry : order) {
    list.push_back(figures(keyName, entry->first, entry->second));
  }
  return list;
}

} // namespace

Json CostReport::compute(const DashboardQuery& query) {
  Spend total;
  std::map<std::string, Spend> days;
  std::map<std::string, Spend> models;
  std::map<std::string, Spend> tools;
  db_.read([&](SQLite::Database& db) {
    const EventRange range(query);
    SQLite::Statement rows(db, "SELECT e.occurred_ms / ?, COALESCE(e.model, ''), t.source_tool, "
                               "COUNT(*), SUM(e.input_tokens), SUM(e.output_tokens), "
                               "SUM(e.cache_write_tokens), SUM(e.cache_read_tokens)" +
                                   range.fromWhere() +
                                   " AND e.event_type = 'TOKEN_USAGE' GROUP BY 1, 2, 3");
    rows.bind(1, kSlotMs);
    range.bind(rows, 2);
    while (rows.executeStep()) {
      const std::int64_t slotMs = rows.getColumn(0).getInt64() * kSlotMs;
      const std::string model = rows.getColumn(1).getString();
      const std::string tool = rows.getColumn(2).getString();
      const std::int64_t count = rows.getColumn(3).getInt64();
      const TokenUse use{rows.getColumn(4).getInt64(), rows.getColumn(5).getInt64(),
                         rows.getColumn(6).getInt64(), rows.getColumn(7).getInt64()};
      const double cost = prices_.costUsd(model, use);
      total.add(use, count, cost);
      days[util::LocalCalendar::day(slotMs)].add(use, count, cost);
      models[model.empty() ? "(unknown)" : model].add(use, count, cost);
      tools[tool].add(use, count, cost);
    }
  });
  Json body = Json::object();
  body["totalCostUsd"] = roundCost(total.costUsd);
  body["inputTokens"] = total.use.input + total.use.cacheWrite + total.use.cacheRead;
  body["outputTokens"] = total.use.output;
  body["cacheWriteTokens"] = total.use.cacheWrite;
  body["cacheReadTokens"] = total.use.cacheRead;
  body["requests"] = total.requests;
  Json byDay = Json::array();
  for (const auto& [day, spend] : days) {
    byDay.push_back(figures("day", day, spend));
  }
  body["byDay"] = std::move(byDay);
  body["byModel"] = byCost(models, "model");
  body["byTool"] = byCost(tools, "sourceTool");
  return body;
}

} // namespace manager::dashboard
