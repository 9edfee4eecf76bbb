/*
 * Returns fixed dashboard records for the chart tests, so tests can assert exact labels, heights
 * and ranges. Each function builds a fresh vector from constant tables or a simple arithmetic
 * pattern, and the same argument always gives the same values. No function shares state with
 * another. The per-day generators take a count and wrap around their tables or day numbers, and
 * the rest return fixed lists.
 */
#pragma once

#include "models/dashboard.h"

#include <QString>

#include <vector>

// Dashboard records shaped like a seeded manager's answer, for chart tests.
namespace chart_samples {

// Retry and task counts repeat every ten entries through i % 10, and the label is the index plus
// one. For example, i = 7 gives 2025-03-08 with 7 retries and 9 tasks, and from the eleventh day
// the tables start over.
inline std::vector<models::RetryTrendPoint> retryTrend(int days = 7) {
  std::vector<models::RetryTrendPoint> points;
  const int retries[] = {3, 5, 2, 8, 4, 6, 1, 7, 3, 2};
  const int tasks[] = {6, 9, 7, 12, 10, 11, 5, 9, 8, 6};
  for (int i = 0; i < days; ++i) {
    points.push_back({QString::asprintf("2025-03-%02d", i + 1), retries[i % 10], tasks[i % 10]});
  }
  return points;
}

inline std::vector<models::ToolStat> tools() {
  return {{"claude_code", 42}, {"cursor", 35}, {"github_copilot", 18}, {"windsurf", 12},
          {"aider", 7},        {"cline", 5},   {"continue", 3}};
}

inline std::vector<models::EventTypeStat> eventTypes() {
  return {{"SESSION_START", 40}, {"TOKEN_USAGE", 120}, {"EDIT", 85},
          {"TEST_FAIL", 22},     {"SUBAGENT", 14},     {"COMPACTION", 6},
          {"TASK_COMPLETE", 30}, {"TOOL_CALL", 64},    {"SESSION_END", 38}};
}

inline std::vector<models::ModelStat> models() {
  // The vector is sized first and then assigned by index, each entry a positional aggregate. The
  // token chart test stacks the first entry's 182000 and 46000 and sums them for its range.
  std::vector<models::ModelStat> list(5);
  list[0] = {"claude-sonnet-4-5", 182'000, 46'000, 310, 1.84};
  list[1] = {"gpt-4o", 96'000, 21'000, 140, 0.62};
  list[2] = {"ollama/llama3.1:8b", 41'000, 12'500, 75, 0.0};
  list[3] = {"gemini-2.0-flash", 25'000, 8'000, 52, 0.05};
  list[4] = {"o3-mini", 8'000, 2'000, 11, 0.02};
  return list;
}

inline std::vector<models::DurationBucket> durations() {
  return {{"<1m", 12}, {"1-5m", 28}, {"5-15m", 17}, {"15-60m", 9}, {">1h", 3}};
}

inline std::vector<models::ModelRetryStat> retryRates() {
  return {{"claude-sonnet-4-5", 0.18},
          {"gpt-4o", 0.25},
          {"ollama/llama3.1:8b", 0.41},
          {"gemini-2.0-flash", 0.07},
          {"o3-mini", 0.12}};
}

// The day of the month wraps every 28 entries, so 30 days run 02-01 to 02-28 and then 02-01 and
// 02-02 again. Completed is 3 + (i*7) % 9 and abandoned is (i*5) % 4, so i = 3 gives 3 + 21 % 9 =
// 6 completed and 15 % 4 = 3 abandoned.
inline std::vector<models::DailyCompletion> daily(int days = 30) {
  std::vector<models::DailyCompletion> list;
  for (int i = 0; i < days; ++i) {
    const int day = i % 28 + 1;
    list.push_back({QString::asprintf("2025-02-%02d", day), 3 + (i * 7) % 9, (i * 5) % 4});
  }
  return list;
}

inline std::vector<models::HourlyActivity> hourly() {
  std::vector<models::HourlyActivity> list;
  // There is one count per hour, indexed by the hour, so the list holds exactly 24 records from
  // hour 0 to hour 23.
  const int counts[] = {2,  0,  0,  0,  1,  3,  8,  15, 22, 30, 26, 19,
                        12, 18, 27, 31, 24, 20, 14, 9,  6,  4,  3,  2};
  for (int h = 0; h < 24; ++h) {
    list.push_back({h, counts[h]});
  }
  return list;
}

} // namespace chart_samples
