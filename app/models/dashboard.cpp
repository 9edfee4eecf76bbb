/*
 * Decodes the manager's dashboard body into AgenticDashboard and its nested records. Each record's
 * fromJson first requires an object, then reads the fields it keeps, and several also validate
 * keys they drop. TopRetryTask, AgentSummary, RepoStat and AgentHealth only validate and return an
 * empty record. AgenticDashboard::fromJson runs all its checks before reading, so a malformed body
 * fails before any field is assigned.
 */
#include "models/dashboard.h"

namespace models {

using json::Kind;
using json::pickKey;
using json::readInt;
using json::readReal;
using json::readRecordList;
using json::readText;
using json::readTextList;
using json::validate;
using json::validateRecordList;

ToolStat ToolStat::fromJson(const json::Json& object) {
  json::requireObject(object, "ToolStat");
  // retries is checked as an integer but not kept.
  validate(object, "retries", Kind::Integer);
  return {readText(object, "sourceTool"), readInt(object, "count")};
}

EventTypeStat EventTypeStat::fromJson(const json::Json& object) {
  json::requireObject(object, "EventTypeStat");
  return {readText(object, "eventType"), readInt(object, "count")};
}

ModelStat ModelStat::fromJson(const json::Json& object) {
  json::requireObject(object, "ModelStat");
  // priced defaults to true when it is missing.
  return {readText(object, "model"), readInt(object, "inputTokens"),
          readInt(object, "outputTokens"), readInt(object, "events"),
          readReal(object, "estimatedCostUsd"), json::readBool(object, "priced", true)};
}

RetryTrendPoint RetryTrendPoint::fromJson(const json::Json& object) {
  json::requireObject(object, "RetryTrendPoint");
  return {readText(object, "day"), readInt(object, "retries"), readInt(object, "tasks")};
}

AgentRef AgentRef::fromJson(const json::Json& object) {
  json::requireObject(object, "AgentRef");
  return {readText(object, "id"), readText(object, "name")};
}

DurationBucket DurationBucket::fromJson(const json::Json& object) {
  json::requireObject(object, "DurationBucket");
  return {readText(object, "bucket"), readInt(object, "count")};
}

DailyCompletion DailyCompletion::fromJson(const json::Json& object) {
  json::requireObject(object, "DailyCompletion");
  // total must be an integer even though only completed and abandoned are kept.
  validate(object, "total", Kind::Integer);
  return {readText(object, "day"), readInt(object, "completed"), readInt(object, "abandoned")};
}

HourlyActivity HourlyActivity::fromJson(const json::Json& object) {
  json::requireObject(object, "HourlyActivity");
  return {readInt(object, "hour"), readInt(object, "count")};
}

ModelRetryStat ModelRetryStat::fromJson(const json::Json& object) {
  json::requireObject(object, "ModelRetryStat");
  // Here the camelCase spelling is handed to pickKey first, the reverse of the order Agent uses.
  validate(object, pickKey(object, "totalTasks", "total_tasks"), Kind::Integer);
  validate(object, pickKey(object, "totalRetries", "total_retries"), Kind::Integer);
  // The rate is read as a real number under either spelling.
  return {readText(object, "model"), readReal(object, pickKey(object, "retryRate", "retry_rate"))};
}

TopRetryTask TopRetryTask::fromJson(const json::Json& object) {
  json::requireObject(object, "TopRetryTask");
  // All five keys must be text.
  for (const char* key : {"id", "title", "sourceTool", "status", "startedAt"}) {
    validate(object, key, Kind::Text);
  }
  validate(object, "retryCount", Kind::Integer);
  // The record holds no data; the checks above are its only effect.
  return {};
}

AgentSummary AgentSummary::fromJson(const json::Json& object) {
  json::requireObject(object, "AgentSummary");
  validate(object, "agentId", Kind::Text);
  validate(object, "agentName", Kind::Text);
  // Counts must be integers, while the average below is checked as a real number.
  for (const char* key : {"taskCount", "retryCount", "inputTokens", "outputTokens"}) {
    validate(object, key, Kind::Integer);
  }
  validate(object, "avgDurationSec", Kind::Real);
  return {};
}

RepoStat RepoStat::fromJson(const json::Json& object) {
  json::requireObject(object, "RepoStat");
  validate(object, pickKey(object, "totalCount", "total_count"), Kind::Integer);
  validate(object, pickKey(object, "completedCount", "completed_count"), Kind::Integer);
  validate(object, "taskCount", Kind::Integer);
  validate(object, "retryCount", Kind::Integer);
  // The repository name is checked under either spelling.
  validate(object, pickKey(object, "repoName", "repo_name"), Kind::Text);
  return {};
}

AgentHealth AgentHealth::fromJson(const json::Json& object) {
  json::requireObject(object, "AgentHealth");
  for (const char* key : {"agentId", "agentName", "lastHeartbeatAt"}) {
    validate(object, key, Kind::Text);
  }
  // stale must be a boolean, while the timestamps above are checked as text.
  validate(object, "stale", Kind::Boolean);
  validate(object, "totalSessions", Kind::Integer);
  validate(object, "activeTasks", Kind::Integer);
  return {};
}

AgenticDashboard AgenticDashboard::fromJson(const json::Json& object) {
  json::requireObject(object, "dashboard");

  // Keys the screen does not show are still checked: a body that breaks the
  // contract anywhere is rejected whole rather than shown half-read.
  for (const char* key :
       {"completionRate", "abandonRate", "avgSessionMinutes", "prevAvgSessionMinutes"}) {
    // These scalars are checked here but never stored in the record.
    validate(object, key, Kind::Real);
  }
  for (const char* key : {"sessionStarts", "sessionEnds", "subagentEvents", "compactionEvents"}) {
    validate(object, key, Kind::Integer);
  }
  // Each list element is run through its decoder, so a bad element fails the whole body even
  // though nothing is kept.
  validateRecordList(object, "topRetryTasks", TopRetryTask::fromJson);
  validateRecordList(object, "byAgent", AgentSummary::fromJson);
  validateRecordList(object, "byRepo", RepoStat::fromJson);
  validateRecordList(object, "agentHealth", AgentHealth::fromJson);

  // Reached only after every check above has passed.
  AgenticDashboard d;
  d.taskCount = readInt(object, "taskCount");
  d.activeCount = readInt(object, "activeCount");
  d.completedCount = readInt(object, "completedCount");
  d.abandonedCount = readInt(object, "abandonedCount");
  d.totalRetries = readInt(object, "totalRetries");
  d.avgRetries = readReal(object, "avgRetries");
  d.retryRate = readReal(object, "retryRate");
  d.inputTokens = readInt(object, "inputTokens");
  d.outputTokens = readInt(object, "outputTokens");
  d.agentCount = readInt(object, "agentCount");
  // Each element is decoded in list order by the record type's own fromJson, so one bad element
  // rejects the whole body.
  d.byTool = readRecordList(object, "byTool", ToolStat::fromJson);
  d.byEventType = readRecordList(object, "byEventType", EventTypeStat::fromJson);
  d.byModel = readRecordList(object, "byModel", ModelStat::fromJson);
  d.retryTrend = readRecordList(object, "retryTrend", RetryTrendPoint::fromJson);
  // The two filter lists are plain text, while the agents below are id and name pairs.
  d.availableTools = readTextList(object, "availableTools");
  d.availableModels = readTextList(object, "availableModels");
  d.availableAgents = readRecordList(object, "availableAgents", AgentRef::fromJson);
  d.durationDistribution = readRecordList(object, "durationDistribution", DurationBucket::fromJson);
  // Each day carries completed and abandoned counts; its total was checked but dropped.
  d.dailyCompletionRate = readRecordList(object, "dailyCompletionRate", DailyCompletion::fromJson);
  d.hourlyActivity = readRecordList(object, "hourlyActivity", HourlyActivity::fromJson);
  d.byModelRetryRate = readRecordList(object, "byModelRetryRate", ModelRetryStat::fromJson);
  // Each prev field is read with the same kind as its unprefixed counterpart: counts as integers,
  // and the averages and rates as reals.
  d.prevTaskCount = readInt(object, "prevTaskCount");
  d.prevTotalRetries = readInt(object, "prevTotalRetries");
  d.prevActiveCount = readInt(object, "prevActiveCount");
  d.prevCompletedCount = readInt(object, "prevCompletedCount");
  d.prevAbandonedCount = readInt(object, "prevAbandonedCount");
  d.prevInputTokens = readInt(object, "prevInputTokens");
  d.prevOutputTokens = readInt(object, "prevOutputTokens");
  d.prevAvgRetries = readReal(object, "prevAvgRetries");
  d.prevRetryRate = readReal(object, "prevRetryRate");
  d.prevAgentCount = readInt(object, "prevAgentCount");
  // Costs are read as reals, matching ModelStat's estimatedCostUsd.
  d.estimatedCostUsd = readReal(object, "estimatedCostUsd");
  d.prevEstimatedCostUsd = readReal(object, "prevEstimatedCostUsd");
  return d;
}

} // namespace models
