/*
 * Sums a range's TOKEN_USAGE events into estimated spend and token counts, in total and per local
 * day, model and source tool. compute has the database group events by quarter-hour slot, model
 * and tool in one query inside a read, then folds each row into a running total and three maps; a
 * LocalCalendar::Many turns each slot's start into its local day. Days come out in key order,
 * while models and tools are sorted by cost; figures formats each entry.
 */
#include "manager/dashboard/cost_report.h"

#include "manager/dashboard/event_range.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/util/local_calendar.h"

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

// Sums of one group of TOKEN_USAGE rows: requests counts the rows, and unpriced counts those with
// no stored cost, whose tokens still count but add nothing to costUsd.
struct Spend {
  std::int64_t input = 0; // fresh input only
  std::int64_t output = 0;
  std::int64_t cacheWrite = 0;
  std::int64_t cacheRead = 0;
  std::int64_t requests = 0;
  std::int64_t unpriced = 0;
  double costUsd = 0;

  void add(const Spend& more) {
    input += more.input;
    output += more.output;
    cacheWrite += more.cacheWrite;
    cacheRead += more.cacheRead;
    requests += more.requests;
    unpriced += more.unpriced;
    costUsd += more.costUsd;
  }
};

// Rounds to a millionth of a dollar so that sums of doubles print short: 0.12345678 becomes
// 0.123457.
double roundCost(double usd) {
  return std::round(usd * 1e6) / 1e6;
}

// Input counts fresh input plus cache writes and reads, as on the dashboard.
Json figures(const char* keyName, const std::string& key, const Spend& spend) {
  return Json{{keyName, key},
              {"costUsd", roundCost(spend.costUsd)},
              {"inputTokens", spend.input + spend.cacheWrite + spend.cacheRead},
              {"outputTokens", spend.output},
              {"cacheWriteTokens", spend.cacheWrite},
              {"cacheReadTokens", spend.cacheRead},
              {"requests", spend.requests},
              {"unpricedRequests", spend.unpriced}};
}

// Orders the entries by cost, highest first; stable_sort keeps the map's key order among equal
// costs, so two unpriced models at 0 stay in name order. Pointers into the map avoid copying each
// Spend.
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
  db_.read([&](sql::Connection& db) {
    const EventRange range(db, query);
    // The first column is the slot number, occurred_ms divided by kSlotMs; for example, 3,600,000
    // / 900,000 gives slot 4. Grouping by slot, model and tool keeps the rows few while each slot
    // still falls in one local day. COALESCE keeps a group whose events all lack a cost at 0.0
    // rather than NULL, and the CASE counts those events.
    sql::Statement rows(db, "SELECT e.occurred_ms / ?, COALESCE(e.model, ''), t.source_tool, "
                            "COUNT(*), SUM(e.input_tokens), SUM(e.output_tokens), "
                            "SUM(e.cache_write_tokens), SUM(e.cache_read_tokens), "
                            "COALESCE(SUM(e.cost_usd), 0.0), "
                            "SUM(CASE WHEN e.cost_usd IS NULL THEN 1 ELSE 0 END)" +
                                range.fromWhere() +
                                " AND e.event_type = 'TOKEN_USAGE' GROUP BY 1, 2, 3");
    // Placeholder 1 is the divisor in the select list, so the range's own placeholders start at 2;
    // reordering the SQL text would shift them.
    rows.bind(1, kSlotMs);
    range.bind(rows, 2);
    util::LocalCalendar::Many calendar;
    while (rows.executeStep()) {
      // Multiplying back gives the slot's start: slot 4 becomes 3,600,000 ms, which lies in the
      // same local day as every event of that slot.
      const std::int64_t slotMs = rows.getColumn(0).getInt64() * kSlotMs;
      const std::string model = rows.getColumn(1).getString();
      const std::string tool = rows.getColumn(2).getString();
      Spend spend;
      spend.requests = rows.getColumn(3).getInt64();
      spend.input = rows.getColumn(4).getInt64();
      spend.output = rows.getColumn(5).getInt64();
      spend.cacheWrite = rows.getColumn(6).getInt64();
      spend.cacheRead = rows.getColumn(7).getInt64();
      spend.costUsd = rows.getColumn(8).getDouble();
      spend.unpriced = rows.getColumn(9).getInt64();
      total.add(spend);
      days[calendar.day(slotMs)].add(spend);
      // Events without a model come back as '' from COALESCE and are reported under "(unknown)";
      // tools are keyed as stored.
      models[model.empty() ? "(unknown)" : model].add(spend);
      tools[tool].add(spend);
    }
  });
  Json body = Json::object();
  body["totalCostUsd"] = roundCost(total.costUsd);
  // Each total is the sum over every row, so it equals the sum of the byDay entries' same field,
  // up to the rounding of cost.
  body["inputTokens"] = total.input + total.cacheWrite + total.cacheRead;
  body["outputTokens"] = total.output;
  body["cacheWriteTokens"] = total.cacheWrite;
  body["cacheReadTokens"] = total.cacheRead;
  body["requests"] = total.requests;
  body["unpricedRequests"] = total.unpriced;
  Json byDay = Json::array();
  // std::map walks its keys in ascending order, so byDay follows the order of the day strings.
  for (const auto& [day, spend] : days) {
    byDay.push_back(figures("day", day, spend));
  }
  body["byDay"] = std::move(byDay);
  body["byModel"] = byCost(models, "model");
  body["byTool"] = byCost(tools, "sourceTool");
  return body;
}

} // namespace manager::dashboard
