/*
 * Builds the dashboard's JSON body from already loaded PeriodData and a previous PeriodSummary,
 * touching no database or clock. build summarizes the current period and adds the lists per tool,
 * event type and model, then the day and hour trends from addTrends. It then rebuilds the object
 * in a fixed key order, adding the filter choices, the duration distribution, per-model retry
 * rates, previous-period figures, rates, session and event counts, and DashboardTables' lists.
 * Lists ranked by a figure use stable_sort, so ties keep their map key order.
 */
#include "manager/dashboard/dashboard_builder.h"

#include "manager/dashboard/dashboard_tables.h"
#include "manager/store/task_figures.h"
#include "manager/util/local_calendar.h"
#include "manager/util/timestamps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

namespace manager::dashboard {

namespace {

using Json = nlohmann::ordered_json;
using util::LocalCalendar;

using store::kDurationBuckets;

// Returns 0 instead of dividing when whole is 0 or negative, so an empty range gives rates of 0
// rather than NaN: ratio(3, 0) is 0 and ratio(3, 12) is 0.25.
double ratio(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Uses the same millionth-of-a-dollar rounding as the cost report, so both show equal cost
// figures.
double roundCost(double usd) {
  return std::round(usd * 1e6) / 1e6;
}

// Copies the counts into pairs and sorts them by count, highest first; stable_sort leaves equal
// counts in the map's key order.
template <typename Map> Json countList(const Map& counts, const char* keyName) {
  std::vector<std::pair<std::string, std::int64_t>> rows(counts.begin(), counts.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  Json list = Json::array();
  for (const auto& [key, count] : rows) {
    list.push_back(Json{{keyName, key}, {"count", count}});
  }
  return list;
}

// The local days the trend charts cover: from the range's first day (or the
// first day with data, for all time) to today.
std::vector<std::string> trendDays(const DashboardInputs& in) {
  // With no fromMs the range is all time, so the start of the first quarter in the loaded data
  // serves as the first day.
  std::optional<std::int64_t> first = in.query.fromMs;
  if (!first && !in.current.quarters.empty()) {
    first = in.current.quarters.front().first;
  }
  // With no start and no data there are no trend days, so the trend and completion arrays come out
  // empty.
  if (!first) {
    return {};
  }
  // kMaxTrendDays caps the span, so a long all-time range yields at most 366 days.
  return LocalCalendar::Many().daysBetween(*first, in.query.nowMs, DashboardBuilder::kMaxTrendDays);
}

// Adds each group's tasks into its duration bucket, skipping groups with a negative durationBucket
// or no tasks. If no group qualifies, the list stays empty rather than listing every bucket at 0;
// otherwise every bucket is listed in kDurationBuckets order, zeros included.
Json durationDistribution(const std::vector<TaskGroup>& groups) {
  std::array<std::int64_t, kDurationBuckets.size()> counts{};
  bool anyEnded = false;
  for (const TaskGroup& group : groups) {
    if (group.durationBucket >= 0 && group.tasks > 0) {
      anyEnded = true;
      counts[static_cast<std::size_t>(group.durationBucket)] += group.tasks;
    }
  }
  Json list = Json::array();
  if (anyEnded) {
    for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
      list.push_back(Json{{"bucket", kDurationBuckets[i].label}, {"count", counts[i]}});
    }
  }
  return list;
}

// Presets every trend day in byDay so that days without activity still appear with zeros, then
// walks the quarters once. Each quarter's events go to its local hour, and its retries, starts,
// completions and abandonments go to its local day when that day is a trend day.
void addTrends(Json& body, const DashboardInputs& in) {
  const std::vector<std::string> days = trendDays(in);
  struct DayFigures {
    std::int64_t retries = 0, tasks = 0, completed = 0, abandoned = 0;
  };
  std::map<std::string, DayFigures> byDay;
  for (const std::string& day : days) {
    byDay[day];
  }
  LocalCalendar::Many calendar;
  std::string lastDay;
  DayFigures* lastFigures = nullptr;
  // Consecutive quarters mostly share a day, so the entry found for the last day string is reused
  // until the day changes. A day outside the trend days yields nullptr, and that quarter is left
  // out of the day figures. The pointers stay valid because byDay gets no insertions during the
  // walk.
  const auto at = [&](std::int64_t ms) -> DayFigures* {
    std::string day = calendar.day(ms);
    if (day != lastDay) {
      const auto it = byDay.find(day);
      lastFigures = it == byDay.end() ? nullptr : &it->second;
      lastDay = std::move(day);
    }
    return lastFigures;
  };
  std::array<std::int64_t, 24> hours{};
  for (const auto& [quarterMs, counts] : in.current.quarters) {
    // Hours are counted for every quarter, including any whose day fell outside the kept trend
    // days.
    hours[static_cast<std::size_t>(calendar.hour(quarterMs))] += counts.events;
    if (DayFigures* figures = at(quarterMs)) {
      figures->retries += counts.retries;
      figures->tasks += counts.started;
      figures->completed += counts.completed;
      figures->abandoned += counts.abandoned;
    }
  }
  Json trend = Json::array();
  Json completion = Json::array();
  for (const std::string& day : days) {
    // operator[] only finds entries here, because every day was inserted beforehand.
    const DayFigures& f = byDay[day];
    trend.push_back(Json{{"day", day}, {"retries", f.retries}, {"tasks", f.tasks}});
    completion.push_back(Json{{"day", day},
                              {"completed", f.completed},
                              {"abandoned", f.abandoned},
                              {"total", f.completed + f.abandoned}});
  }
  body["retryTrend"] = std::move(trend);
  body["dailyCompletionRate"] = std::move(completion);
  Json hourly = Json::array();
  for (std::size_t h = 0; h < hours.size(); ++h) {
    hourly.push_back(Json{{"hour", static_cast<int>(h)}, {"count", hours[h]}});
  }
  body["hourlyActivity"] = std::move(hourly);
}

// Skips event groups without a model, sums the rest per model, and orders the models by input plus
// output tokens, highest first, with more events winning a tie. For example, 500+100 and 400+200
// both make 600 tokens, so the model with more events comes first.
Json byModel(const PeriodData& data) {
  struct ModelFigures {
    std::int64_t input = 0; // fresh input + cache writes + cache reads
    std::int64_t output = 0;
    std::int64_t events = 0;
    double costUsd = 0;
    std::int64_t unpriced = 0;
  };
  std::map<std::string, ModelFigures> models;
  for (const EventGroup& group : data.events) {
    if (!group.model) {
      continue;
    }
    ModelFigures& f = models[*group.model];
    f.events += group.count;
    f.input += group.input + group.cacheWrite + group.cacheRead;
    f.output += group.output;
    f.costUsd += group.costUsd;
    f.unpriced += group.unpriced;
  }
  std::vector<std::pair<std::string, ModelFigures>> rows(models.begin(), models.end());
  const auto tokens = [](const ModelFigures& f) {
    return f.input + f.output;
  };
  std::stable_sort(rows.begin(), rows.end(), [&tokens](const auto& a, const auto& b) {
    return tokens(a.second) != tokens(b.second) ? tokens(a.second) > tokens(b.second)
                                                : a.second.events > b.second.events;
  });
  Json list = Json::array();
  for (const auto& [model, f] : rows) {
    // A model without a price costs 0 here but says so, rather than
    // passing for a free one.
    list.push_back(Json{{"model", model},
                        {"inputTokens", f.input},
                        {"outputTokens", f.output},
                        {"events", f.events},
                        {"estimatedCostUsd", roundCost(f.costUsd)},
                        {"priced", f.unpriced == 0}});
  }
  return list;
}

// Orders models by the share of tasks that were retried, then by task count: 2 retried of 4 (0.5)
// ranks above 1 of 10 (0.1), and a model with no tasks has rate 0. totalRetries reports retries,
// not retried tasks.
Json byModelRetryRate(const PeriodData& data) {
  std::vector<std::pair<std::string, ModelUse>> rows(data.models.begin(), data.models.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    const double ra = ratio(a.second.retriedTasks, a.second.tasks);
    const double rb = ratio(b.second.retriedTasks, b.second.tasks);
    return ra != rb ? ra > rb : a.second.tasks > b.second.tasks;
  });
  Json list = Json::array();
  for (const auto& [model, f] : rows) {
    list.push_back(Json{{"model", model},
                        {"retryRate", ratio(f.retriedTasks, f.tasks)},
                        {"totalTasks", f.tasks},
                        {"totalRetries", f.retries}});
  }
  return list;
}

} // namespace

namespace {

// Keeps each tool's task and retry counts and orders them by task count, highest first, with ties
// in tool-name order.
Json byTool(const std::map<std::string, PartyFigures>& figures) {
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> tools; // count, retries
  for (const auto& [tool, f] : figures) {
    tools[tool] = {f.tasks, f.retries};
  }
  std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>> rows(tools.begin(),
                                                                                  tools.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
  Json list = Json::array();
  for (const auto& [tool, figures] : rows) {
    list.push_back(
        Json{{"sourceTool", tool}, {"count", figures.first}, {"retries", figures.second}});
  }
  return list;
}

// Sums the counts of every group with the given event type, giving 0 when no group has it.
std::int64_t countOfType(const PeriodData& data, const char* type) {
  std::int64_t count = 0;
  for (const EventGroup& group : data.events) {
    count += group.eventType == type ? group.count : 0;
  }
  return count;
}

} // namespace

Json DashboardBuilder::build(const DashboardInputs& in) {
  // Only the current period is summarized here; the previous one arrives already summarized.
  const PeriodSummary now = PeriodSummary::of(in.current);
  const PeriodSummary& prev = in.previous;
  Json body = Json::object();
  body["taskCount"] = now.taskCount;
  body["activeCount"] = now.activeCount;
  body["completedCount"] = now.completedCount;
  body["abandonedCount"] = now.abandonedCount;
  body["totalRetries"] = now.totalRetries;
  body["avgRetries"] = now.avgRetries;
  body["retryRate"] = now.retryRate;
  body["inputTokens"] = now.inputTokens;
  body["outputTokens"] = now.outputTokens;
  body["agentCount"] = now.agentCount;
  body["byTool"] = byTool(in.current.tools);

  // Merges groups of the same event type, since more than one group can carry a type.
  std::map<std::string, std::int64_t> eventTypes;
  for (const EventGroup& group : in.current.events) {
    eventTypes[group.eventType] += group.count;
  }
  body["byEventType"] = countList(eventTypes, "eventType");
  body["byModel"] = byModel(in.current);
  addTrends(body, in);
  // Keep the documented key order: retryTrend sits before the filter values.
  Json ordered = Json::object();
  // ordered_json keeps insertion order, and addTrends put dailyCompletionRate and hourlyActivity
  // right after retryTrend; copying every other key first and adding those two back later moves
  // them behind the filter values and durationDistribution.
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (it.key() == "dailyCompletionRate" || it.key() == "hourlyActivity") {
      continue;
    }
    ordered[it.key()] = it.value();
  }
  ordered["availableTools"] = in.available.tools;
  ordered["availableModels"] = in.available.models;
  Json agents = Json::array();
  for (const auto& [id, name] : in.available.agents) {
    agents.push_back(Json{{"id", id}, {"name", name}});
  }
  ordered["availableAgents"] = std::move(agents);
  ordered["durationDistribution"] = durationDistribution(in.current.tasks);
  ordered["dailyCompletionRate"] = body["dailyCompletionRate"];
  ordered["hourlyActivity"] = body["hourlyActivity"];
  ordered["byModelRetryRate"] = byModelRetryRate(in.current);
  ordered["prevTaskCount"] = prev.taskCount;
  ordered["prevTotalRetries"] = prev.totalRetries;
  ordered["prevActiveCount"] = prev.activeCount;
  ordered["prevCompletedCount"] = prev.completedCount;
  ordered["prevAbandonedCount"] = prev.abandonedCount;
  ordered["prevInputTokens"] = prev.inputTokens;
  ordered["prevOutputTokens"] = prev.outputTokens;
  ordered["prevAvgRetries"] = prev.avgRetries;
  ordered["prevRetryRate"] = prev.retryRate;
  ordered["prevAgentCount"] = prev.agentCount;
  ordered["estimatedCostUsd"] = now.estimatedCostUsd;
  ordered["prevEstimatedCostUsd"] = prev.estimatedCostUsd;
  // Both rates are taken over all of the period's tasks: 3 completed of 12 tasks gives a
  // completionRate of 0.25, and with no tasks both rates are 0.
  ordered["completionRate"] = ratio(now.completedCount, now.taskCount);
  ordered["abandonRate"] = ratio(now.abandonedCount, now.taskCount);
  ordered["avgSessionMinutes"] = now.avgSessionMinutes;
  ordered["prevAvgSessionMinutes"] = prev.avgSessionMinutes;
  // These counts come from the current period's event groups, matched by fixed type names.
  ordered["sessionStarts"] = countOfType(in.current, "SESSION_START");
  ordered["sessionEnds"] = countOfType(in.current, "SESSION_END");
  ordered["subagentEvents"] = countOfType(in.current, "SUBAGENT");
  ordered["compactionEvents"] = countOfType(in.current, "COMPACTION");
  ordered["topRetryTasks"] = DashboardTables::topRetryTasks(in.current.mostRetried);
  ordered["byAgent"] = DashboardTables::byAgent(in.current.agents, in.current.agentNames);
  ordered["byRepo"] = DashboardTables::byRepo(in.current.repos);
  ordered["agentHealth"] =
      DashboardTables::agentHealth(in.current.agents, in.standings, in.query.nowMs);
  return ordered;
}

} // namespace manager::dashboard
