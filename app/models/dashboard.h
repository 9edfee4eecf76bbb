#pragma once

// The dashboard body: headline counts for the chosen range and the same counts
// for the period before it, plus the breakdowns the charts draw. Every record
// is decoded strictly (see json_read.h) and never changed afterwards.

#include "models/json_read.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace models {

struct ToolStat {
  QString sourceTool;
  std::int64_t count = 0;

  // Also checks "retries" (integer).
  static ToolStat fromJson(const json::Json& object);
};

struct EventTypeStat {
  QString eventType;
  std::int64_t count = 0;

  static EventTypeStat fromJson(const json::Json& object);
};

struct ModelStat {
  QString model;
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::int64_t events = 0;
  double estimatedCostUsd = 0.0;
  // False when the manager knows no price for the model: its cost reads 0
  // but is not a free model's. Managers that do not say count as priced.
  bool priced = true;

  static ModelStat fromJson(const json::Json& object);
};

struct RetryTrendPoint {
  QString day; // a calendar day as the manager writes it
  std::int64_t retries = 0;
  std::int64_t tasks = 0;

  static RetryTrendPoint fromJson(const json::Json& object);
};

struct AgentRef {
  QString id;
  QString name;

  static AgentRef fromJson(const json::Json& object);
};

struct DurationBucket {
  QString bucket; // the bucket's label as the manager writes it
  std::int64_t count = 0;

  static DurationBucket fromJson(const json::Json& object);
};

struct DailyCompletion {
  QString day;
  std::int64_t completed = 0;
  std::int64_t abandoned = 0;

  // Also checks "total" (integer).
  static DailyCompletion fromJson(const json::Json& object);
};

struct HourlyActivity {
  std::int64_t hour = 0; // hour of the day
  std::int64_t count = 0;

  static HourlyActivity fromJson(const json::Json& object);
};

struct ModelRetryStat {
  QString model;
  double retryRate = 0.0; // 0 to 1; "retryRate", else "retry_rate"

  // Also checks "totalTasks"/"total_tasks" and "totalRetries"/"total_retries" (integers).
  static ModelRetryStat fromJson(const json::Json& object);
};

// The next four lists are not shown anywhere; their elements are only checked,
// so that a malformed body fails as a whole instead of half-decoding.
struct TopRetryTask {
  static TopRetryTask fromJson(const json::Json& object);
};

struct AgentSummary {
  static AgentSummary fromJson(const json::Json& object);
};

struct RepoStat {
  static RepoStat fromJson(const json::Json& object);
};

struct AgentHealth {
  static AgentHealth fromJson(const json::Json& object);
};

struct AgenticDashboard {
  std::int64_t taskCount = 0;
  std::int64_t activeCount = 0;
  std::int64_t completedCount = 0;
  std::int64_t abandonedCount = 0;
  std::int64_t totalRetries = 0;
  double avgRetries = 0.0;
  double retryRate = 0.0; // a fraction; shown times 100 as a percentage
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::int64_t agentCount = 0;
  std::vector<ToolStat> byTool;
  std::vector<EventTypeStat> byEventType;
  std::vector<ModelStat> byModel;
  std::vector<RetryTrendPoint> retryTrend;
  QStringList availableTools;
  QStringList availableModels;
  std::vector<AgentRef> availableAgents;
  std::vector<DurationBucket> durationDistribution;
  std::vector<DailyCompletion> dailyCompletionRate;
  std::vector<HourlyActivity> hourlyActivity;
  std::vector<ModelRetryStat> byModelRetryRate;
  std::int64_t prevTaskCount = 0;
  std::int64_t prevTotalRetries = 0;
  std::int64_t prevActiveCount = 0;
  std::int64_t prevCompletedCount = 0;
  std::int64_t prevAbandonedCount = 0;
  std::int64_t prevInputTokens = 0;
  std::int64_t prevOutputTokens = 0;
  double prevAvgRetries = 0.0;
  double prevRetryRate = 0.0;
  std::int64_t prevAgentCount = 0;
  double estimatedCostUsd = 0.0;
  double prevEstimatedCostUsd = 0.0;

  // Fails with a DecodeError when the body is not an object or any key,
  // kept or only checked, holds another JSON type than its own.
  static AgenticDashboard fromJson(const json::Json& object);
};

} // namespace models
