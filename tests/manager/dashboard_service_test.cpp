/*
 * Tests the dashboard service against six tasks written to a fresh store in SetUp, with now pinned
 * to 2026-03-10T12:00Z. Each test passes a query through the fixture's dashboard helper, which
 * fills in now and the default range start, and then checks the JSON the service computes.
 * ZoneGuard sets TZ for a test's duration, because day and hour buckets follow the local zone. The
 * expected figures in the tests are worked out from the SetUp data.
 */
#include "manager/dashboard/dashboard_service.h"
#include "manager/store/database.h"
#include "manager/store/store_writer.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using Json = nlohmann::ordered_json;
using manager::dashboard::DashboardQuery;
using manager::store::EventRecord;
using manager::store::TaskRecord;

// Turns a fixture's ISO time into the milliseconds that records and queries use. The optional is
// dereferenced unchecked, so each string passed here must parse.
std::int64_t at(const char* iso) {
  return *manager::util::Timestamps::parse(iso);
}

// Sets the process's time zone for one test and restores it afterwards.
class ZoneGuard {
public:
  // Saves any existing TZ before overwriting it, so the destructor can restore it. tzset makes the
  // C library reread TZ, so the service's local-time conversions follow the new zone straight
  // away.
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  // Restores the saved zone, or unsets TZ if none was saved, then rereads it so later tests see
  // the original zone.
  ~ZoneGuard() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

private:
  // Empty when TZ was unset at construction; that tells the destructor to unset TZ rather than set
  // it.
  std::optional<std::string> old_;
};

// The summary is derived from the type. retry marks the event as a retry signal, and the retry
// totals and rates below count those signals.
EventRecord event(const char* type, const char* when, bool retry = false,
                  Json payload = Json::object()) {
  return EventRecord{type, std::string(type) + " summary", at(when), retry, std::move(payload)};
}

// Payload of a TOKEN_USAGE event. The service adds cache writes and reads to input, so claude:1
// counts 1000 + 100 + 1000 = 2100.
Json tokens(const char* model, int in, int out, int cacheWrite = 0, int cacheRead = 0) {
  return Json{{"model", model},
              {"inputTokens", in},
              {"outputTokens", out},
              {"cacheWriteTokens", cacheWrite},
              {"cacheReadTokens", cacheRead}};
}

// An empty end leaves endedMs unset, as for the ACTIVE tasks. Every task gets repo "repo" and a
// title built from its id.
TaskRecord task(const char* id, const char* tool, const char* agent, const char* status,
                const char* start, std::optional<const char*> end) {
  TaskRecord t;
  t.id = id;
  t.sourceTool = tool;
  t.agentId = agent;
  t.status = status;
  t.title = std::string("Task ") + id;
  t.startedMs = at(start);
  if (end) {
    t.endedMs = at(*end);
  }
  t.repoName = "repo";
  return t;
}

// Now is 2026-03-10T12:00Z; the 24-hour range starts 2026-03-09T12:00Z and the
// previous period is [2026-03-08T12:00Z, 2026-03-09T12:00Z).
class DashboardServiceTest : public testing::Test {
protected:
  void SetUp() override {
    manager::store::StoreWriter w(db_);
    // a1's heartbeat is two minutes before now; a2 has none, which the health check reports as
    // stale.
    w.upsertAgent({"a1", "Ada", {}, {}, {}, {}, {}, at("2026-03-10T11:58:00Z"), 0});
    w.upsertAgent({"a2", "Bo", {}, {}, {}, {}, {}, {}, 0});
    w.putTask(task("claude:1", "CLAUDE_CODE", "a1", "COMPLETED", "2026-03-10T09:00:00Z",
                   "2026-03-10T09:03:00Z"),
              {event("SESSION_START", "2026-03-10T09:00:00Z"),
               event("TOKEN_USAGE", "2026-03-10T09:01:00Z", false,
                     tokens("claude-sonnet-4-20250514", 1000, 200, 100, 1000)),
               event("TEST_FAIL", "2026-03-10T09:02:00Z", true),
               event("EDIT", "2026-03-10T09:02:30Z", true),
               event("TASK_COMPLETE", "2026-03-10T09:03:00Z")});
    // 20:00Z on the 9th runs 90 minutes, which puts it in the 1-2h duration bucket. Under IST it
    // falls on the 10th.
    w.putTask(task("cursor:2", "CURSOR", "a2", "ABANDONED", "2026-03-09T20:00:00Z",
                   "2026-03-09T21:30:00Z"),
              {event("SESSION_START", "2026-03-09T20:00:00Z"),
               event("TOKEN_USAGE", "2026-03-09T20:10:00Z", false,
                     tokens("ollama/qwen2.5-coder", 5000, 500)),
               event("SESSION_END", "2026-03-09T21:30:00Z")});
    // Still ACTIVE with no end, so it has no duration and lands in no bucket.
    w.putTask(task("claude:3", "CLAUDE_CODE", "a1", "ACTIVE", "2026-03-10T11:00:00Z", {}),
              {event("SESSION_START", "2026-03-10T11:00:00Z"),
               event("TOKEN_USAGE", "2026-03-10T11:05:00Z", false, tokens("gpt-4o", 2000, 1000)),
               event("DIFF_REJECTED", "2026-03-10T11:10:00Z", true)});
    // The previous period.
    w.putTask(task("cursor:4", "CURSOR", "a2", "COMPLETED", "2026-03-09T08:00:00Z",
                   "2026-03-09T08:00:30Z"),
              {event("TOKEN_USAGE", "2026-03-09T08:00:10Z", false, tokens("gpt-4o", 1000, 100)),
               event("TEST_FAIL", "2026-03-09T08:00:20Z", true)});
    // Far in the past.
    w.putTask(
        task("aider:5", "AIDER", "a2", "COMPLETED", "2026-03-01T10:00:00Z", "2026-03-01T10:10:00Z"),
        {event("SESSION_START", "2026-03-01T10:00:00Z")});
    // Started in the previous period, still retrying inside the current range.
    w.putTask(task("claude:6", "CLAUDE_CODE", "a1", "ACTIVE", "2026-03-09T11:00:00Z", {}),
              {event("EDIT", "2026-03-09T13:00:00Z", true)});
  }

  Json dashboard(DashboardQuery query) {
    query.nowMs = at("2026-03-10T12:00:00Z");
    // Defaults to the 24-hour range unless the query sets its own start. With allTime_ set, the
    // start stays empty.
    if (!query.fromMs && !allTime_) {
      query.fromMs = at("2026-03-09T12:00:00Z");
    }
    return manager::dashboard::DashboardService(db_).compute(query);
  }

  manager_test::TempDir dir_;
  manager::store::Database db_{manager_test::storeLocation(dir_.path() + "/test.db")};
  bool allTime_ = false;
};

TEST_F(DashboardServiceTest, HeadlineFiguresAndThePreviousPeriod) {
  const ZoneGuard zone("UTC0");
  const Json d = dashboard({});
  // Three tasks start in range: claude:1, cursor:2 and claude:3. claude:6 started before the range
  // and is not counted.
  EXPECT_EQ(d["taskCount"], 3);
  EXPECT_EQ(d["activeCount"], 1);
  EXPECT_EQ(d["completedCount"], 1);
  EXPECT_EQ(d["abandonedCount"], 1);
  // Retry signals in range, including claude:6's, which started before it.
  EXPECT_EQ(d["totalRetries"], 4);
  // 4 retries over 3 tasks. The retry rate is 2/3 because claude:1 and claude:3 retried and
  // cursor:2 did not.
  EXPECT_DOUBLE_EQ(d["avgRetries"].get<double>(), 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(d["retryRate"].get<double>(), 2.0 / 3.0);
  // Input counts fresh input plus cache writes and reads: 2100 + 5000 + 2000.
  EXPECT_EQ(d["inputTokens"], 9100);
  // 200 + 500 + 1000.
  EXPECT_EQ(d["outputTokens"], 1700);
  EXPECT_EQ(d["agentCount"], 2);
  // sonnet: (1000×3 + 200×15 + 100×3.75 + 1000×0.30) / 1e6; gpt-4o: (2000×2.5 + 1000×10) / 1e6;
  // the local model costs nothing.
  EXPECT_NEAR(d["estimatedCostUsd"].get<double>(), 0.006675 + 0.015, 1e-9);

  // cursor:4 and claude:6 start in the previous period. Its single retry is cursor:4's TEST_FAIL,
  // because claude:6's EDIT falls in the current range.
  EXPECT_EQ(d["prevTaskCount"], 2);
  EXPECT_EQ(d["prevActiveCount"], 1);
  EXPECT_EQ(d["prevCompletedCount"], 1);
  EXPECT_EQ(d["prevAbandonedCount"], 0);
  EXPECT_EQ(d["prevTotalRetries"], 1);
  EXPECT_DOUBLE_EQ(d["prevAvgRetries"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(d["prevRetryRate"].get<double>(), 1.0);
  EXPECT_EQ(d["prevInputTokens"], 1000);
  EXPECT_EQ(d["prevOutputTokens"], 100);
  EXPECT_EQ(d["prevAgentCount"], 2);
  // gpt-4o: (1000×2.5 + 100×10) / 1e6 = 0.0035.
  EXPECT_NEAR(d["prevEstimatedCostUsd"].get<double>(), 0.0035, 1e-9);

  EXPECT_DOUBLE_EQ(d["completionRate"].get<double>(), 1.0 / 3.0);
  // SESSION_START events in range come from claude:1, cursor:2 and claude:3. Only cursor:2 logs a
  // SESSION_END.
  EXPECT_EQ(d["sessionStarts"], 3);
  EXPECT_EQ(d["sessionEnds"], 1);
  EXPECT_EQ(d["topRetryTasks"].size(), 2u);
  // claude:1 carries two retry signals, more than any other task in range.
  EXPECT_EQ(d["topRetryTasks"][0]["id"], "claude:1");
}

TEST_F(DashboardServiceTest, Breakdowns) {
  const ZoneGuard zone("UTC0");
  const Json d = dashboard({});
  // CLAUDE_CODE has claude:1 and claude:3, with 2 + 1 retries. claude:6's retry is not added,
  // since that task is outside the count.
  EXPECT_EQ(d["byTool"], Json::parse(R"([{"sourceTool":"CLAUDE_CODE","count":2,"retries":3},
                                         {"sourceTool":"CURSOR","count":1,"retries":0}])"));
  // EDIT counts 2 because claude:6's retried edit falls in range even though that task does not.
  EXPECT_EQ(d["byEventType"], Json::parse(R"([
      {"eventType":"SESSION_START","count":3},{"eventType":"TOKEN_USAGE","count":3},
      {"eventType":"EDIT","count":2},{"eventType":"DIFF_REJECTED","count":1},
      {"eventType":"SESSION_END","count":1},{"eventType":"TASK_COMPLETE","count":1},
      {"eventType":"TEST_FAIL","count":1}])"));
  ASSERT_EQ(d["byModel"].size(), 3u);
  EXPECT_EQ(d["byModel"][0]["model"], "ollama/qwen2.5-coder");
  EXPECT_EQ(d["byModel"][0]["inputTokens"], 5000);
  EXPECT_EQ(d["byModel"][0]["estimatedCostUsd"], 0.0);
  EXPECT_EQ(d["byModel"][1]["model"], "gpt-4o");
  EXPECT_EQ(d["byModel"][2]["model"], "claude-sonnet-4-20250514");
  EXPECT_EQ(d["byModel"][2]["inputTokens"], 2100);
  EXPECT_EQ(d["byModel"][2]["events"], 1);
  EXPECT_EQ(d["byModelRetryRate"], Json::parse(R"([
      {"model":"claude-sonnet-4-20250514","retryRate":1.0,"totalTasks":1,"totalRetries":2},
      {"model":"gpt-4o","retryRate":1.0,"totalTasks":1,"totalRetries":1},
      {"model":"ollama/qwen2.5-coder","retryRate":0.0,"totalTasks":1,"totalRetries":0}])"));
  // claude:1 takes three minutes and cursor:2 ninety. claude:3 has not ended, so only two tasks
  // fill buckets.
  const Json expectedBuckets = Json::parse(R"([
      {"bucket":"<1m","count":0},{"bucket":"1-5m","count":1},{"bucket":"5-15m","count":0},
      {"bucket":"15-30m","count":0},{"bucket":"30-60m","count":0},{"bucket":"1-2h","count":1},
      {"bucket":">2h","count":0}])");
  EXPECT_EQ(d["durationDistribution"], expectedBuckets);
  EXPECT_EQ(d["availableTools"], Json::parse(R"(["CLAUDE_CODE","CURSOR"])"));
  EXPECT_EQ(d["availableModels"],
            Json::parse(R"(["claude-sonnet-4-20250514","gpt-4o","ollama/qwen2.5-coder"])"));
  EXPECT_EQ(d["availableAgents"],
            Json::parse(R"([{"id":"a1","name":"Ada"},{"id":"a2","name":"Bo"}])"));
  ASSERT_EQ(d["agentHealth"].size(), 2u);
  EXPECT_EQ(d["agentHealth"][0]["stale"], false); // heartbeat two minutes ago
  EXPECT_EQ(d["agentHealth"][1]["stale"], true);  // never seen
}

TEST_F(DashboardServiceTest, DayAndHourBucketsFollowTheLocalZone) {
  struct Case {
    const char* zone;
    Json retryTrend;
    Json completion;
    std::vector<std::pair<int, int>> hours; // the non-empty hours
  };
  const std::vector<Case> cases{
      {"UTC0",
       Json::parse(R"([{"day":"2026-03-09","retries":1,"tasks":1},
                       {"day":"2026-03-10","retries":3,"tasks":2}])"),
       Json::parse(R"([{"day":"2026-03-09","completed":0,"abandoned":1,"total":1},
                       {"day":"2026-03-10","completed":1,"abandoned":0,"total":1}])"),
       {{9, 5}, {11, 3}, {13, 1}, {20, 2}, {21, 1}}},
      // Five and a half hours east: cursor:2 (20:00Z) starts and ends on the 10th.
      {"IST-5:30",
       Json::parse(R"([{"day":"2026-03-09","retries":1,"tasks":0},
                       {"day":"2026-03-10","retries":3,"tasks":3}])"),
       Json::parse(R"([{"day":"2026-03-09","completed":0,"abandoned":0,"total":0},
                       {"day":"2026-03-10","completed":1,"abandoned":1,"total":2}])"),
       {{1, 2}, {3, 1}, {14, 5}, {16, 3}, {18, 1}}},
  };
  for (const Case& c : cases) {
    const ZoneGuard zone(c.zone);
    const Json d = dashboard({});
    EXPECT_EQ(d["retryTrend"], c.retryTrend) << c.zone;
    EXPECT_EQ(d["dailyCompletionRate"], c.completion) << c.zone;
    ASSERT_EQ(d["hourlyActivity"].size(), 24u);
    std::vector<std::pair<int, int>> hours;
    for (int h = 0; h < 24; ++h) {
      EXPECT_EQ(d["hourlyActivity"][h]["hour"], h);
      if (const int count = d["hourlyActivity"][h]["count"]; count > 0) {
        hours.emplace_back(h, count);
      }
    }
    EXPECT_EQ(hours, c.hours) << c.zone;
  }
}

// Each filter narrows the figures while the lists of choices stay whole.
TEST_F(DashboardServiceTest, FiltersNarrowFiguresButNotTheChoices) {
  const ZoneGuard zone("UTC0");
  struct Case {
    const char* name;
    DashboardQuery query;
    int taskCount, totalRetries, inputTokens, prevTaskCount, prevTotalRetries;
  };
  DashboardQuery tool, agent, model;
  tool.sourceTool = "CURSOR";
  agent.agentId = "a1";
  model.model = "gpt-4o";
  const std::vector<Case> cases{
      {"tool", tool, 1, 0, 5000, 1, 1},
      {"agent", agent, 2, 4, 4100, 1, 0},
      {"model", model, 1, 1, 2000, 1, 1},
  };
  for (const Case& c : cases) {
    const Json d = dashboard(c.query);
    EXPECT_EQ(d["taskCount"], c.taskCount) << c.name;
    EXPECT_EQ(d["totalRetries"], c.totalRetries) << c.name;
    EXPECT_EQ(d["inputTokens"], c.inputTokens) << c.name;
    EXPECT_EQ(d["prevTaskCount"], c.prevTaskCount) << c.name;
    EXPECT_EQ(d["prevTotalRetries"], c.prevTotalRetries) << c.name;
    EXPECT_EQ(d["availableTools"].size(), 2u) << c.name;
    EXPECT_EQ(d["availableModels"].size(), 3u) << c.name;
  }
}

TEST_F(DashboardServiceTest, AllTimeCountsEverythingAndHasNoPreviousPeriod) {
  const ZoneGuard zone("UTC0");
  allTime_ = true;
  const Json d = dashboard({});
  // All six tasks, with retries 4 + cursor:4's 1.
  EXPECT_EQ(d["taskCount"], 6);
  EXPECT_EQ(d["totalRetries"], 5);
  for (const char* key :
       {"prevTaskCount", "prevTotalRetries", "prevInputTokens", "prevAgentCount"}) {
    EXPECT_EQ(d[key], 0) << key;
  }
  EXPECT_EQ(d["prevEstimatedCostUsd"], 0.0);
  // Zero-filled from the first day with data (March 1st) to today.
  EXPECT_EQ(d["retryTrend"].size(), 10u);
  EXPECT_EQ(d["retryTrend"][0]["day"], "2026-03-01");
  EXPECT_EQ(d["retryTrend"][3], Json::parse(R"({"day":"2026-03-04","retries":0,"tasks":0})"));
}

TEST_F(DashboardServiceTest, AnEmptyRangeGivesZerosAndNoDurationBuckets) {
  const ZoneGuard zone("UTC0");
  DashboardQuery query;
  // One minute before now: no task starts and no event falls inside it, yet the trend still holds
  // today's empty day.
  query.fromMs = at("2026-03-10T11:59:00Z");
  const Json d = dashboard(query);
  EXPECT_EQ(d["taskCount"], 0);
  EXPECT_EQ(d["avgRetries"], 0.0);
  EXPECT_EQ(d["retryRate"], 0.0);
  EXPECT_TRUE(d["durationDistribution"].empty());
  EXPECT_TRUE(d["byTool"].empty());
  EXPECT_EQ(d["retryTrend"].size(), 1u);
}

} // namespace
