/*
 * Tests that decode a dashboard body from JSON text into an AgenticDashboard and check both what
 * is kept and what is refused. Every test goes through the local decode helper, which parses the
 * text and passes the value to fromJson, so malformed text and a wrong-typed value both surface as
 * DecodeError from one call. The tests fix four rules. Missing keys give zeros and empty lists.
 * Each present key fills its own field. A per-model retry rate falls back from the camel key to
 * the snake key. One wrong type anywhere, even under a key that is only checked and never stored,
 * rejects the whole body.
 */
#include "models/dashboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using models::AgenticDashboard;
using models::DecodeError;
using models::ModelRetryStat;
namespace json = models::json;

// Parsing and decoding happen in one step, so callers here see a single throwing operation per
// body.
AgenticDashboard decode(const std::string& body) {
  return AgenticDashboard::fromJson(json::parse(body));
}

TEST(Dashboard, EmptyObjectGivesZerosAndEmptyLists) {
  const AgenticDashboard d = decode("{}");
  // The sixteen integer counters, for the current and the previous period, must all be zero when
  // their keys are absent; the initializer list lets one loop cover them.
  for (const std::int64_t value :
       {d.taskCount, d.activeCount, d.completedCount, d.abandonedCount, d.totalRetries,
        d.inputTokens, d.outputTokens, d.agentCount, d.prevTaskCount, d.prevTotalRetries,
        d.prevActiveCount, d.prevCompletedCount, d.prevAbandonedCount, d.prevInputTokens,
        d.prevOutputTokens, d.prevAgentCount}) {
    EXPECT_EQ(value, 0);
  }
  // The averages, rates and costs must come out as exactly 0.0, so exact equality is used rather
  // than a tolerance.
  for (const double value : {d.avgRetries, d.retryRate, d.prevAvgRetries, d.prevRetryRate,
                             d.estimatedCostUsd, d.prevEstimatedCostUsd}) {
    EXPECT_EQ(value, 0.0);
  }
  // The eleven list fields all start empty; availableTools and availableModels are QStringList,
  // which is why they use isEmpty instead of empty.
  EXPECT_TRUE(d.byTool.empty() && d.byEventType.empty() && d.byModel.empty() &&
              d.retryTrend.empty() && d.availableTools.isEmpty() && d.availableModels.isEmpty() &&
              d.availableAgents.empty() && d.durationDistribution.empty() &&
              d.dailyCompletionRate.empty() && d.hourlyActivity.empty() &&
              d.byModelRetryRate.empty());
}

TEST(Dashboard, FullBodyFillsEveryFieldFromItsKey) {
  // Besides every kept field, the body carries keys that are only validated (completionRate,
  // topRetryTasks, byAgent, byRepo, agentHealth and others) and one unknown key holding an object.
  // None of these may cause a throw, and none shows up in the result.
  const AgenticDashboard d = decode(R"({
    "taskCount": 40, "activeCount": 3, "completedCount": 30, "abandonedCount": 7,
    "totalRetries": 12, "avgRetries": 2, "retryRate": 0.3, "inputTokens": 120000,
    "outputTokens": 8000, "agentCount": 2,
    "byTool": [{"sourceTool": "cursor", "count": 25, "retries": 4}, {"sourceTool": "aider"}],
    "byEventType": [{"eventType": "EDIT", "count": 90}],
    "byModel": [{"model": "m-large", "inputTokens": 100, "outputTokens": 20, "events": 5,
                 "estimatedCostUsd": 1.25}],
    "retryTrend": [{"day": "2026-12-01", "retries": 2, "tasks": 9}],
    "availableTools": ["cursor", 5, null], "availableModels": ["m-large"],
    "availableAgents": [{"id": "a1", "name": "Laptop"}],
    "durationDistribution": [{"bucket": "<1m", "count": 4}],
    "dailyCompletionRate": [{"day": "2026-12-02", "completed": 5, "abandoned": 1, "total": 6}],
    "hourlyActivity": [{"hour": 13, "count": 77}],
    "byModelRetryRate": [{"model": "m-small", "retry_rate": 0.25, "total_tasks": 4}],
    "prevTaskCount": 35, "prevTotalRetries": 10, "prevActiveCount": 1, "prevCompletedCount": 28,
    "prevAbandonedCount": 6, "prevInputTokens": 110000, "prevOutputTokens": 7000,
    "prevAvgRetries": 1.5, "prevRetryRate": 0.25, "prevAgentCount": 1,
    "estimatedCostUsd": 4.5, "prevEstimatedCostUsd": 3.75,
    "completionRate": 0.75, "abandonRate": 0.175, "avgSessionMinutes": 12, "sessionStarts": 9,
    "sessionEnds": 8, "subagentEvents": 1, "compactionEvents": 0,
    "topRetryTasks": [{"id": "cursor:1", "title": "t", "sourceTool": "cursor", "status": "DONE",
                       "startedAt": "2026-12-01T10:00:00Z", "retryCount": 3}],
    "byAgent": [{"agentId": "a1", "agentName": "n", "taskCount": 1, "retryCount": 0,
                 "inputTokens": 1, "outputTokens": 1, "avgDurationSec": 30}],
    "byRepo": [{"repo_name": "quill", "total_count": 3, "completedCount": 2, "taskCount": 3,
                "retryCount": 1}],
    "agentHealth": [{"agentId": "a1", "agentName": "n", "lastHeartbeatAt": "x", "stale": false,
                     "totalSessions": 4, "activeTasks": 1}],
    "prevAvgSessionMinutes": 10.5, "somethingNew": {"ignored": true}
  })");
  EXPECT_EQ(d.taskCount, 40);
  EXPECT_EQ(d.activeCount, 3);
  EXPECT_EQ(d.completedCount, 30);
  EXPECT_EQ(d.abandonedCount, 7);
  EXPECT_EQ(d.totalRetries, 12);
  // avgRetries arrives as the integer literal 2 and still reads as 2.0, so a real field accepts an
  // integer. The reverse, 12.0 into an integer field, is rejected in the wrong-type test below.
  EXPECT_EQ(d.avgRetries, 2.0);
  EXPECT_EQ(d.retryRate, 0.3);
  EXPECT_EQ(d.inputTokens, 120000);
  EXPECT_EQ(d.outputTokens, 8000);
  EXPECT_EQ(d.agentCount, 2);
  ASSERT_EQ(d.byTool.size(), 2U);
  EXPECT_EQ(d.byTool[0].sourceTool, "cursor");
  EXPECT_EQ(d.byTool[0].count, 25);
  EXPECT_EQ(d.byTool[1].sourceTool, "aider");
  // The second tool entry has only its name, so its count takes the per-record default of zero
  // instead of failing the decode.
  EXPECT_EQ(d.byTool[1].count, 0);
  ASSERT_EQ(d.byEventType.size(), 1U);
  EXPECT_EQ(d.byEventType[0].eventType, "EDIT");
  EXPECT_EQ(d.byEventType[0].count, 90);
  ASSERT_EQ(d.byModel.size(), 1U);
  EXPECT_EQ(d.byModel[0].model, "m-large");
  EXPECT_EQ(d.byModel[0].inputTokens, 100);
  EXPECT_EQ(d.byModel[0].outputTokens, 20);
  EXPECT_EQ(d.byModel[0].events, 5);
  EXPECT_EQ(d.byModel[0].estimatedCostUsd, 1.25);
  ASSERT_EQ(d.retryTrend.size(), 1U);
  EXPECT_EQ(d.retryTrend[0].day, "2026-12-01");
  EXPECT_EQ(d.retryTrend[0].retries, 2);
  EXPECT_EQ(d.retryTrend[0].tasks, 9);
  // availableTools held a string, a number and null. Each element becomes its plain-text form, so
  // 5 becomes "5" and null becomes "null" rather than being dropped or rejected.
  EXPECT_EQ(d.availableTools, (QStringList{"cursor", "5", "null"}));
  EXPECT_EQ(d.availableModels, QStringList{"m-large"});
  ASSERT_EQ(d.availableAgents.size(), 1U);
  EXPECT_EQ(d.availableAgents[0].id, "a1");
  EXPECT_EQ(d.availableAgents[0].name, "Laptop");
  ASSERT_EQ(d.durationDistribution.size(), 1U);
  EXPECT_EQ(d.durationDistribution[0].bucket, "<1m");
  EXPECT_EQ(d.durationDistribution[0].count, 4);
  ASSERT_EQ(d.dailyCompletionRate.size(), 1U);
  EXPECT_EQ(d.dailyCompletionRate[0].day, "2026-12-02");
  EXPECT_EQ(d.dailyCompletionRate[0].completed, 5);
  EXPECT_EQ(d.dailyCompletionRate[0].abandoned, 1);
  ASSERT_EQ(d.hourlyActivity.size(), 1U);
  EXPECT_EQ(d.hourlyActivity[0].hour, 13);
  EXPECT_EQ(d.hourlyActivity[0].count, 77);
  ASSERT_EQ(d.byModelRetryRate.size(), 1U);
  EXPECT_EQ(d.byModelRetryRate[0].model, "m-small");
  // This record used only the snake key retry_rate, so the value arrives through the fallback.
  EXPECT_EQ(d.byModelRetryRate[0].retryRate, 0.25);
  EXPECT_EQ(d.prevTaskCount, 35);
  EXPECT_EQ(d.prevTotalRetries, 10);
  EXPECT_EQ(d.prevActiveCount, 1);
  EXPECT_EQ(d.prevCompletedCount, 28);
  EXPECT_EQ(d.prevAbandonedCount, 6);
  EXPECT_EQ(d.prevInputTokens, 110000);
  EXPECT_EQ(d.prevOutputTokens, 7000);
  EXPECT_EQ(d.prevAvgRetries, 1.5);
  EXPECT_EQ(d.prevRetryRate, 0.25);
  EXPECT_EQ(d.prevAgentCount, 1);
  EXPECT_EQ(d.estimatedCostUsd, 4.5);
  EXPECT_EQ(d.prevEstimatedCostUsd, 3.75);
}

TEST(Dashboard, ModelRetryRateReadsTheSnakeKeyOnlyWhenTheCamelKeyIsMissing) {
  struct Case {
    const char* body;
    double expected;
  };
  // The cases trace the fallback. A null camel key counts as absent, so the snake 0.25 is used. A
  // present camel key wins outright, and the snake key is then not even type-checked, so "bad"
  // under retry_rate is accepted when retryRate is 1.
  const std::vector<Case> cases = {
      {R"({"retryRate": null, "retry_rate": 0.25})", 0.25},
      {R"({"retry_rate": 0})", 0.0},
      {R"({})", 0.0},
      {R"({"retryRate": 0.5, "retry_rate": 0.25})", 0.5},
      {R"({"retryRate": 1, "retry_rate": "bad"})", 1.0},
  };
  for (const Case& c : cases) {
    // The body is streamed into the failure message so a failing case can be identified.
    EXPECT_EQ(ModelRetryStat::fromJson(json::parse(c.body)).retryRate, c.expected) << c.body;
  }
}

TEST(Dashboard, AcceptedOddities) {
  // Null lists are empty; absent validated-only keys are fine; unknown keys are ignored.
  EXPECT_NO_THROW(decode(R"({"topRetryTasks": null, "byAgent": null, "byRepo": [],
                             "agentHealth": [{}], "completionRate": null})"));
  // The null camel keys hand the check to repo_name and total_count, which both hold the right
  // types.
  EXPECT_NO_THROW(decode(R"({"byRepo": [{"repoName": null, "repo_name": "r",
                                         "totalCount": null, "total_count": 3}]})"));
  // Because totalTasks is present, total_tasks is never looked at, so its string value raises
  // nothing.
  EXPECT_NO_THROW(decode(R"({"byModelRetryRate": [{"totalTasks": 3, "total_tasks": "ignored"}]})"));
}

// Each body breaks the contract in exactly one place; the whole decode must fail.
TEST(Dashboard, AnyWrongTypeFailsTheWholeDecode) {
  // Integer fields reject whole reals such as 12.0 and numeric strings such as "12"; nothing is
  // coerced. The retryRate "0.1" case shows that a wrong type under the camel key fails at once
  // rather than falling back to a good snake value. The same holds for repoName 7 beside a valid
  // repo_name.
  const std::vector<std::string> bodies = {
      // kept fields
      R"({"taskCount": 12.0})",
      R"({"taskCount": "12"})",
      R"({"avgRetries": "2"})",
      R"({"prevAgentCount": true})",
      R"({"estimatedCostUsd": [1]})",
      R"({"byTool": [1]})",
      R"({"byTool": {}})",
      R"({"byTool": [{"count": 1.5}]})",
      R"({"byTool": [{"sourceTool": 3}]})",
      R"({"byEventType": [{"eventType": null, "count": "9"}]})",
      R"({"byModel": [{"estimatedCostUsd": "1"}]})",
      R"({"retryTrend": [null]})",
      R"({"availableTools": "cursor"})",
      R"({"availableModels": {"a": 1}})",
      R"({"availableAgents": [{"id": 1}]})",
      R"({"durationDistribution": [{"bucket": false}]})",
      R"({"dailyCompletionRate": [{"completed": 2.0}]})",
      R"({"hourlyActivity": [{"hour": "13"}]})",
      R"({"byModelRetryRate": [{"retryRate": "0.1", "retry_rate": 0.1}]})",
      R"({"byModelRetryRate": [{"retry_rate": "0.1"}]})",
      // validated-only keys of the body
      R"({"completionRate": "0.5"})",
      R"({"abandonRate": false})",
      R"({"avgSessionMinutes": "12"})",
      R"({"prevAvgSessionMinutes": []})",
      R"({"sessionStarts": 1.0})",
      R"({"sessionEnds": "1"})",
      R"({"subagentEvents": 0.5})",
      R"({"compactionEvents": true})",
      R"({"topRetryTasks": {}})",
      R"({"byAgent": [1]})",
      R"({"byRepo": "x"})",
      R"({"agentHealth": [[]]})",
      // validated-only keys of the member records
      R"({"byTool": [{"retries": "4"}]})",
      R"({"dailyCompletionRate": [{"total": 6.5}]})",
      R"({"byModelRetryRate": [{"totalTasks": 1.0}]})",
      R"({"byModelRetryRate": [{"totalTasks": null, "total_tasks": "4"}]})",
      R"({"byModelRetryRate": [{"totalRetries": "2", "total_retries": 2}]})",
      R"({"byModelRetryRate": [{"total_retries": 2.5}]})",
      R"({"topRetryTasks": [{"id": 1}]})",
      R"({"topRetryTasks": [{"title": true}]})",
      R"({"topRetryTasks": [{"sourceTool": 1}]})",
      R"({"topRetryTasks": [{"status": {}}]})",
      R"({"topRetryTasks": [{"startedAt": 0}]})",
      R"({"topRetryTasks": [{"retryCount": 1.0}]})",
      R"({"byAgent": [{"agentId": 1}]})",
      R"({"byAgent": [{"agentName": 1}]})",
      R"({"byAgent": [{"taskCount": "1"}]})",
      R"({"byAgent": [{"retryCount": 0.5}]})",
      R"({"byAgent": [{"inputTokens": "1"}]})",
      R"({"byAgent": [{"outputTokens": 1.5}]})",
      R"({"byAgent": [{"avgDurationSec": "30"}]})",
      R"({"byRepo": [{"repoName": 7}]})",
      R"({"byRepo": [{"repoName": 7, "repo_name": "ok"}]})",
      R"({"byRepo": [{"repo_name": 7}]})",
      R"({"byRepo": [{"totalCount": 1.0}]})",
      R"({"byRepo": [{"total_count": "1"}]})",
      R"({"byRepo": [{"completedCount": "1"}]})",
      R"({"byRepo": [{"completed_count": 1.5}]})",
      R"({"byRepo": [{"taskCount": "1"}]})",
      R"({"byRepo": [{"retryCount": 1.5}]})",
      R"({"agentHealth": [{"agentId": 1}]})",
      R"({"agentHealth": [{"agentName": false}]})",
      R"({"agentHealth": [{"lastHeartbeatAt": 0}]})",
      R"({"agentHealth": [{"stale": "false"}]})",
      R"({"agentHealth": [{"totalSessions": 1.0}]})",
      R"({"agentHealth": [{"activeTasks": "1"}]})",
  };
  for (const std::string& body : bodies) {
    EXPECT_THROW(decode(body), DecodeError) << body;
  }
  // A top-level array is not an object, so it is refused before any field is read.
  EXPECT_THROW(decode("[]"), DecodeError);
}

} // namespace
