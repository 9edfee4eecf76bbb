// What a hub takes from its agents' pushes: values outside the store's
// limits refused one by one, tasks of two agents that share an id kept
// apart, and an entry refused for good passed over by the agent.
#include "claude_sessions.h"
#include "hub_push_fixture.h"
#include "manager/hub/forwarder.h"
#include "manager/report/report_builder.h"
#include "manager/report/usage_sums.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/store_writer.h"
#include "manager/store/value_limits.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using manager::store::Database;
using manager::store::ValueLimits;
using Json = nlohmann::ordered_json;
using manager_test::CapturedLog;

constexpr std::int64_t kStartMs = manager_test::HubPushFixture::kStartMs;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

class HubPushTest : public manager_test::HubPushFixture {};

// 2^63-1 tokens twice, an event dated -2^63 ms, a 900 KB title: each entry
// is refused with its reason, the rest of the push is stored, and the team's
// figures and its daily report over all time stay those of what was taken.
TEST_F(HubPushTest, ValuesOutsideTheLimitsAreRefusedOneByOneAndTheFiguresStaySane) {
  const std::string token = agentToken("mallory", "agent-mallory");
  const std::string good = "CLAUDE_CODE:good";
  Json body{{"tasks", Json::array({task(good)})}, {"events", Json::array()}};
  body["events"].push_back(usage(good, "fine", 1000));

  Json longTitle = task("CLAUDE_CODE:long-title");
  longTitle["title"] = std::string(900 * 1024, 'x');
  Json lateTask = task("CLAUDE_CODE:from-the-future");
  lateTask["startedMs"] = kMax;
  const struct {
    Json entry;
    const char* list;
    std::string reason; // a part of the reason given
  } refused[] = {
      {usage(good, "huge-1", kMax), "events", "inputTokens is 9223372036854775807, outside"},
      {usage(good, "huge-2", kMax), "events", "inputTokens is 9223372036854775807, outside"},
      {[&] {
         Json e = usage(good, "long-ago", 10);
         e["occurredMs"] = kMin;
         return e;
       }(),
       "events", "occurredMs is -9223372036854775808 ms, outside the instants"},
      {[&] {
         Json e = usage(good, "next-week", 10);
         e["occurredMs"] = manager::util::Timestamps::nowMs() + 7 * 86'400'000LL;
         return e;
       }(),
       "events", "occurredMs is"},
      {[&] {
         Json e = usage(good, "big-payload", 10);
         e["payload"] = Json{{"text", std::string(300 * 1024, 'p')}};
         return e;
       }(),
       "events", "bytes, more than the 262144 a hub takes"},
      {usage(std::string(2000, 'i'), "long-id", 10), "events", "taskId is 2000 bytes"},
      {[&] {
         Json e = usage(good, "cost", 10);
         e["agentCostUsd"] = 9.2e13;
         return e;
       }(),
       "events", "agentCostUsd must be a number from 0 to 1000000"},
      {longTitle, "tasks", "title is 921600 bytes, more than the 4096"},
      {usage("CLAUDE_CODE:long-title", "of-long-title", 10), "events", "'s task was refused"},
      {lateTask, "tasks", "startedMs is 9223372036854775807 ms"},
  };
  // In two requests, each within the hub's body limit: the large payload on
  // its own.
  Json second{{"tasks", Json::array({task(good)})}, {"events", Json::array()}};
  for (const auto& r : refused) {
    const bool large = r.entry.contains("payload");
    (large ? second : body)[r.list].push_back(r.entry);
  }
  Json refusals = Json::array();
  std::int64_t events = 0;
  for (const Json* push : {&body, &second}) {
    const auto res = post("/api/v1/ingest", token, *push);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body.substr(0, 300);
    EXPECT_LT(res->body.size(), 8192U) << "an answer repeats no long value";
    const Json answer = Json::parse(res->body);
    EXPECT_EQ(answer["tasks"], 1);
    events += answer["events"].get<std::int64_t>();
    for (const Json& entry : answer["refused"]) {
      refusals.push_back(entry);
    }
  }
  EXPECT_EQ(events, 1);
  ASSERT_EQ(refusals.size(), std::size(refused)) << refusals.dump();
  for (const auto& r : refused) {
    const std::string key = r.entry.value("sourceKey", "");
    const std::string id = r.entry.value("id", "");
    bool named = false;
    for (const Json& entry : refusals) {
      const bool same = key.empty() ? entry["kind"] == "task" && entry["taskId"] == id
                                    : entry["kind"] == "event" && entry["sourceKey"] == key;
      if (same) {
        named = true;
        EXPECT_NE(entry["reason"].get<std::string>().find(r.reason), std::string::npos)
            << entry.dump();
      }
    }
    EXPECT_TRUE(named) << (key.empty() ? "task" : key) << " is not named";
  }

  // Only the good task and its one request are stored, and counted.
  EXPECT_EQ(count(hub_.db(), "SELECT COUNT(*) FROM tasks WHERE agent_id = 'agent-mallory'"), 1);
  EXPECT_EQ(count(hub_.db(), "SELECT MAX(LENGTH(title)) FROM tasks"), 6);
  const Json figures = dashboard(hub_.db());
  EXPECT_EQ(figures["inputTokens"], 1000);
  EXPECT_EQ(figures["outputTokens"], 200);
  EXPECT_GT(figures["estimatedCostUsd"].get<double>(), 0);
  EXPECT_LT(figures["estimatedCostUsd"].get<double>(), 1);
  manager::report::Report daily;
  hub_.db().read([&](manager::sql::Connection& c) {
    manager::report::ReportQuery query;
    query.nowMs = manager::util::Timestamps::nowMs();
    daily = manager::report::ReportBuilder(c).build(manager::report::ReportKind::Daily, query);
  });
  ASSERT_EQ(daily.rows.size(), 1U);
  EXPECT_EQ(daily.rows[0].key.substr(0, 7), "2026-08");
  EXPECT_EQ(daily.totals.input, 1000);
  EXPECT_EQ(daily.totals.requests, 1);
}

// Another agent that pushed the victim's task ids first, and those ids
// followed by "@<victim>", takes nothing from the victim: every push of the
// victim's goes through, onto tasks of its own, and the squatter's rows stay
// as they were.
TEST_F(HubPushTest, TaskIdsAnotherAgentPushedFirstDoNotStopAnAgentsPushes) {
  const std::string victimToken = agentToken("victim", "victim-1");
  const std::string squatterToken = agentToken("squatter", "squatter-1");
  auto victim = agentStore("victim.db", "victim-1");
  const std::string logs = dir_.path() + "/logs";
  manager_test::writeClaudeSessions(logs, 1, 3, 20);
  manager_test::ingestClaudeSessions(*victim, logs);

  std::vector<std::string> ids;
  victim->read([&](manager::sql::Connection& c) {
    manager::sql::Statement st(c, "SELECT id FROM tasks ORDER BY id");
    while (st.executeStep()) {
      ids.push_back(st.getColumn(0).getString());
    }
  });
  ASSERT_EQ(ids.size(), 3U);
  Json squat{{"tasks", Json::array()}};
  for (const std::string& id : ids) {
    for (const std::string& taken : {id, id + "@victim-1"}) {
      Json t = task(taken);
      t["title"] = "squatted";
      squat["tasks"].push_back(t);
    }
  }
  ASSERT_EQ(post("/api/v1/ingest", squatterToken, squat)->status, 200);

  manager::hub::Forwarder forwarder(*victim, forwarding(victimToken, "victim-1"));
  EXPECT_TRUE(forwarder.runOnce()) << forwarder.status().lastError.value_or("");
  EXPECT_EQ(forwarder.status().refused, 0);
  const auto sameFigures = [&] {
    const Json own = dashboard(*victim);
    const Json onHub = dashboard(hub_.db(), "victim-1");
    for (const char* figure : {"taskCount", "inputTokens", "outputTokens", "totalRetries"}) {
      EXPECT_EQ(onHub[figure], own[figure]) << figure;
    }
    EXPECT_EQ(count(hub_.db(), "SELECT COUNT(*) FROM events e JOIN tasks t ON t.id = e.task_id "
                               "WHERE t.agent_id = 'victim-1'"),
              count(*victim, "SELECT COUNT(*) FROM events"));
  };
  sameFigures();
  EXPECT_EQ(count(hub_.db(), "SELECT COUNT(*) FROM tasks WHERE title = 'squatted' AND "
                             "agent_id = 'squatter-1'"),
            6);

  // More of the victim's work lands on the same tasks, by (agent, task id).
  manager_test::writeClaudeSessions(logs, 1, 4, 30);
  manager_test::ingestClaudeSessions(*victim, logs);
  EXPECT_TRUE(forwarder.runOnce()) << forwarder.status().lastError.value_or("");
  sameFigures();
  EXPECT_EQ(count(hub_.db(), "SELECT COUNT(*) FROM tasks WHERE agent_id = 'victim-1'"), 4);
  EXPECT_EQ(count(hub_.db(), "SELECT COUNT(*) FROM tasks WHERE title = 'squatted'"), 6);
}

// Tasks a hub wrote before it knew pushed tasks by their agent are found by
// that agent again, not written a second time.
TEST_F(HubPushTest, TasksPushedBeforeAreFoundByTheirAgent) {
  const std::string token = agentToken("alice", "alice-1");
  Json body{{"tasks", Json::array({task("CLAUDE_CODE:a"), task("CLAUDE_CODE:b")})}};
  ASSERT_EQ(post("/api/v1/ingest", token, body)->status, 200);
  hub_.db().write([](manager::sql::Connection& c) { c.exec("DELETE FROM pushed_tasks"); });
  body["events"] = Json::array({usage("CLAUDE_CODE:a", "k", 10), usage("CLAUDE_CODE:b", "k", 20)});
  const auto res = post("/api/v1/ingest", token, body);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(Json::parse(res->body)["events"], 2) << res->body;
  EXPECT_EQ(count(hub_.db(), "SELECT COUNT(*) FROM tasks"), 2);
  EXPECT_EQ(count(hub_.db(), "SELECT COUNT(*) FROM pushed_tasks"), 2);
}

// An entry the hub will never take (an id longer than it takes, a request
// dated before 2000) is logged and passed over: the agent's rounds succeed
// and it is not sent again.
TEST_F(HubPushTest, AnEntryRefusedForGoodIsLoggedAndNotSentAgain) {
  const std::string token = agentToken("bob", "bob-1");
  auto agent = agentStore("bob.db", "bob-1");
  const auto request = [](std::int64_t at, std::int64_t input) {
    return manager::store::EventRecord{
        "TOKEN_USAGE", "", at, false,
        nlohmann::ordered_json{{"model", "claude-sonnet-4-5"}, {"inputTokens", input}}};
  };
  manager::store::TaskRecord kept;
  kept.id = "CLAUDE_CODE:kept";
  kept.sourceTool = "CLAUDE_CODE";
  kept.agentId = "bob-1";
  kept.status = "COMPLETED";
  kept.startedMs = kStartMs;
  manager::store::TaskRecord longId = kept;
  longId.id = "CLAUDE_CODE:" + std::string(1500, 'l');
  manager::store::StoreWriter(*agent).putTasks(
      {{kept, {request(kStartMs + 1000, 100), request(631'152'000'000, 7)}}, // 1990
       {longId, {request(kStartMs + 2000, 5)}}});

  CapturedLog log;
  manager::hub::Forwarder forwarder(*agent, forwarding(token, "bob-1"));
  ASSERT_TRUE(forwarder.runOnce()) << forwarder.status().lastError.value_or("");
  const auto first = forwarder.status();
  // The early request, the long task and its request (the task goes again
  // with its request's batch).
  EXPECT_GE(first.refused, 3);
  EXPECT_EQ(first.failures, 0);
  EXPECT_EQ(dashboard(hub_.db(), "bob-1")["inputTokens"], 100);
  EXPECT_NE(log.text().find("refused the event CLAUDE_CODE:kept"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("not sent again"), std::string::npos);

  // The next rounds send nothing: nothing is tried again.
  ASSERT_TRUE(forwarder.runOnce());
  ASSERT_TRUE(forwarder.runOnce());
  EXPECT_EQ(forwarder.status().pushes, first.pushes);
  EXPECT_EQ(forwarder.status().refused, first.refused);
}

// A hub that refuses a whole batch as malformed is not sent it again and
// again: the agent logs it and goes on with the next.
TEST(HubRefusalTest, ABatchRefusedAsAWholeIsPassedOver) {
  manager_test::TempDir dir;
  auto agent = std::make_unique<Database>(dir.path() + "/agent.db");
  manager::store::AgentRecord me;
  me.id = "carol-1";
  me.name = "carol";
  me.createdMs = kStartMs;
  manager::store::StoreWriter(*agent).upsertAgent(me);
  manager::store::TaskRecord task;
  task.id = "CLAUDE_CODE:c";
  task.sourceTool = "CLAUDE_CODE";
  task.startedMs = kStartMs;
  manager::store::StoreWriter(*agent).putTask(task, {});

  httplib::Server hub;
  std::atomic<int> ingests{0};
  hub.Post("/api/v1/agents/register", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  hub.Post("/api/v1/agents/heartbeat", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  hub.Post("/api/v1/ingest", [&](const httplib::Request&, httplib::Response& res) {
    ++ingests;
    res.status = 400;
    res.set_content(R"({"error":"body.tasks must be an array"})", "application/json");
  });
  const int port = hub.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { hub.listen_after_bind(); });
  while (!hub.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  manager::util::Logger::setQuiet(true);
  manager::hub::Forwarder::Options options;
  options.hubUrl = "http://127.0.0.1:" + std::to_string(port);
  options.token = "t";
  options.agentId = "carol-1";
  {
    manager::hub::Forwarder forwarder(*agent, options);
    EXPECT_TRUE(forwarder.runOnce());
    EXPECT_TRUE(forwarder.runOnce());
    EXPECT_EQ(forwarder.status().skipped, 1);
    EXPECT_EQ(forwarder.status().failures, 0);
  }
  EXPECT_EQ(ingests, 1);
  hub.stop();
  serving.join();
}

// Local collectors bring token counts within the same limit, and sums hold at
// the 64-bit ends rather than wrap.
TEST(ValueLimitsTest, CountsAreClampedAndSumsSaturate) {
  manager_test::TempDir dir;
  Database db(dir.path() + "/store.db");
  manager::store::TaskRecord task;
  task.id = "CLAUDE_CODE:big";
  task.sourceTool = "CLAUDE_CODE";
  task.startedMs = kStartMs;
  std::vector<manager::store::EventRecord> events;
  for (int i = 0; i < 2; ++i) {
    events.push_back({"TOKEN_USAGE", "", kStartMs + i, false,
                      nlohmann::ordered_json{{"model", "claude-sonnet-4-5"},
                                             {"inputTokens", kMax},
                                             {"outputTokens", -5}}});
  }
  manager::store::StoreWriter(db).putTask(task, events);
  using manager_test::HubPushFixture;
  EXPECT_EQ(HubPushFixture::count(db, "SELECT MAX(input_tokens) FROM events"),
            ValueLimits::kMaxTokens);
  EXPECT_EQ(HubPushFixture::count(db, "SELECT MIN(output_tokens) FROM events"), 0);
  EXPECT_EQ(HubPushFixture::dashboard(db)["inputTokens"], 2 * ValueLimits::kMaxTokens);

  EXPECT_EQ(ValueLimits::saturatingAdd(kMax, kMax), kMax);
  EXPECT_EQ(ValueLimits::saturatingAdd(kMin, -1), kMin);
  EXPECT_EQ(ValueLimits::saturatingAdd(kMax, -1), kMax - 1);
  manager::report::UsageSums sums;
  sums.input = kMax;
  sums.output = 1;
  manager::report::UsageSums more = sums;
  sums += more;
  EXPECT_EQ(sums.input, kMax);
  EXPECT_EQ(sums.output, 2);
  EXPECT_EQ(sums.total(), kMax);
}

} // namespace
