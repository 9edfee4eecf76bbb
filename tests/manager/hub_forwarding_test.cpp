// An agent's store forwarded to a hub's store: the hub ends with what each
// agent holds, whatever the order of rounds, repeats and removals.
#include "claude_sessions.h"
#include "manager/collectors/task_status_evaluator.h"
#include "manager/dashboard/dashboard_service.h"
#include "manager/hub/change_reader.h"
#include "manager/hub/forward_cursor.h"
#include "manager/hub/push_batch.h"
#include "manager/hub/push_writer.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/store_writer.h"
#include "manager/util/logger.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using manager::hub::ChangeReader;
using manager::hub::ForwardCursor;
using manager::hub::PushBatch;
using manager::hub::PushError;
using manager::hub::PushWriter;
using manager::store::Database;
using Json = nlohmann::ordered_json;

constexpr std::int64_t kLaterMs = 1'900'000'000'000; // long after the sessions: all idle
// Only keys the cursor that is saved on an agent store; no connection is made to it.
constexpr const char* kHub = "https://hub.test:8443";

// Runs the status evaluator at nowMs inside one write on the given store.
void judge(Database& db, std::int64_t nowMs) {
  db.write([&](manager::sql::Connection& c) {
    manager::collectors::TaskStatusEvaluator::run(c, nowMs);
  });
}

// Adds an agent row for the id that pushes will carry. createdMs is fixed because nothing here
// reads it.
void registerAgent(Database& hub, const std::string& id) {
  manager::store::AgentRecord agent;
  agent.id = id;
  agent.name = id;
  agent.createdMs = 1;
  manager::store::StoreWriter(hub).upsertAgent(agent);
}

// What one agent's forwarder does, without the network: rounds of batches,
// each sent through its JSON form. Returns the batches the hub took.
int forward(Database& agent, Database& hub, const std::string& agentId) {
  ChangeReader reader(agent);
  // Loads the cursor saved for kHub. A store that has never forwarded to it starts from nothing,
  // with taskRevision -1.
  ForwardCursor cursor = ForwardCursor::load(agent, kHub);
  // Fixed once per round, so the round reads only up to the revision current at its start.
  const std::int64_t upTo = reader.latestRevision();
  int pushes = 0;
  for (;;) {
    ForwardCursor after;
    // next fills after with the position past this batch; an empty batch means nothing is left up
    // to upTo.
    const PushBatch batch = reader.next(cursor, upTo, after);
    if (batch.empty()) {
      after.save(agent);
      return pushes;
    }
    // Dumping to text and parsing back makes the hub take only what survives toJson and fromJson,
    // as it would over the network.
    const Json wire = Json::parse(batch.toJson().dump());
    PushWriter(hub).write(agentId, PushBatch::fromJson(wire));
    // Saved only after the hub's write returns, so a batch is never marked sent before the hub has
    // taken it.
    after.save(agent);
    cursor = after;
    // Counts only non-empty batches, so a round with nothing new returns 0.
    ++pushes;
  }
}

// The figures that add up across agents.
std::array<double, 7> totals(Database& db, const std::optional<std::string>& agentId = {}) {
  // Uses kLaterMs, the same instant tasks were judged at, so agent and hub dashboards judge time
  // alike.
  manager::dashboard::DashboardQuery query;
  query.nowMs = kLaterMs;
  if (agentId) {
    query.agentId = *agentId;
  }
  const Json d = manager::dashboard::DashboardService(db).compute(query);
  // Fixed order of the figures: 0 tasks, 1 completed, 2 retries, 3 input tokens, 4 output tokens,
  // 5 cost, 6 abandoned. expectSum reports a mismatch by this index.
  return {d["taskCount"].get<double>(),     d["completedCount"].get<double>(),
          d["totalRetries"].get<double>(),  d["inputTokens"].get<double>(),
          d["outputTokens"].get<double>(),  d["estimatedCostUsd"].get<double>(),
          d["abandonedCount"].get<double>()};
}

// Returns the first column of a one-row query as an integer; used for the COUNT(*) checks.
std::int64_t count(Database& db, const std::string& sql) {
  std::int64_t n = 0;
  db.read([&](manager::sql::Connection& c) { n = c.execAndGet(sql).getInt64(); });
  return n;
}

// Checks the hub against the agents added together: every dashboard figure, the exact number of
// event rows, and that the hub's rollups report no differences.
void expectSum(Database& hub, const std::vector<Database*>& agents) {
  std::array<double, 7> expected{};
  for (Database* agent : agents) {
    const auto figures = totals(*agent);
    for (std::size_t i = 0; i < figures.size(); ++i) {
      expected[i] += figures[i];
    }
  }
  const auto together = totals(hub);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The tolerance grows with the figure. For an expected cost of 3.0 it is 1e-9 * 4 = 4e-9,
    // enough for rounding in summed costs but not for a lost request.
    EXPECT_NEAR(together[i], expected[i], 1e-9 * (1 + expected[i])) << "figure " << i;
  }
  std::int64_t events = 0;
  for (Database* agent : agents) {
    events += count(*agent, "SELECT COUNT(*) FROM events");
  }
  // Event rows must match exactly, so a duplicated or missing event fails here even if the totals
  // happen to agree.
  EXPECT_EQ(count(hub, "SELECT COUNT(*) FROM events"), events);
  std::vector<std::string> differences;
  hub.read([&](manager::sql::Connection& c) {
    // Rollups are kept incrementally; an empty list is required after any sequence of pushes.
    differences = manager::store::RollupMaintainer::differences(c);
  });
  EXPECT_EQ(differences, std::vector<std::string>{});
}

// One hub store and two empty agent stores in a temp dir, each agent with its own folder of
// session logs. Both agent ids are registered on the hub before every test.
class HubForwardingTest : public ::testing::Test {
protected:
  void SetUp() override {
    manager::util::Logger::setQuiet(true);
    hub_ = std::make_unique<Database>(manager_test::storeLocation(dir_.path() + "/hub.db"));
    for (int a = 0; a < 2; ++a) {
      folders_[a] = dir_.path() + "/machine" + std::to_string(a);
      // The second argument sets which task ids the logs carry. Machines 0 and 1 therefore get
      // different ids unless a test rewrites a folder with another machine's number.
      manager_test::writeClaudeSessions(folders_[a], a, 4, 30);
      // Agent stores start empty; each test ingests only what it needs.
      agents_[a] = std::make_unique<Database>(dir_.path() + "/agent" + std::to_string(a) + ".db");
      registerAgent(*hub_, ids_[a]);
    }
  }

  manager_test::TempDir dir_;
  std::unique_ptr<Database> hub_;
  std::array<std::unique_ptr<Database>, 2> agents_;
  std::array<std::string, 2> folders_;
  const std::array<std::string, 2> ids_{"agent-aaaa", "agent-bbbb"};
};

TEST_F(HubForwardingTest, HubHoldsWhatEachAgentHoldsAndCatchesUp) {
  for (int a = 0; a < 2; ++a) {
    // Each agent ingests and is judged before its first round, so every task is settled and each
    // agent pushes at least one batch.
    manager_test::ingestClaudeSessions(*agents_[a], folders_[a]);
    judge(*agents_[a], kLaterMs);
    EXPECT_GT(forward(*agents_[a], *hub_, ids_[a]), 0);
  }
  expectSum(*hub_, {agents_[0].get(), agents_[1].get()});
  // Each agent's share, by its agent id.
  for (int a = 0; a < 2; ++a) {
    // The hub filtered by agent id must match that agent's own dashboard, so rows land under the
    // id they were pushed with.
    EXPECT_EQ(totals(*hub_, ids_[a]), totals(*agents_[a])) << ids_[a];
  }

  // Nothing changed: a round sends nothing.
  EXPECT_EQ(forward(*agents_[0], *hub_, ids_[0]), 0);

  // More sessions on one machine, and a session of the other that goes on
  // after its idle end (which the agent then removes): the hub follows both.
  manager_test::writeClaudeSessions(folders_[0], 7, 2, 20);
  // Machine number 7 gives these new sessions task ids that neither machine had.
  manager_test::ingestClaudeSessions(*agents_[0], folders_[0]);
  judge(*agents_[0], kLaterMs);
  const std::string session = folders_[1] + "/-w-app1/44444444-aaaa-4bbb-8ccc-000000001000.jsonl";
  {
    std::ofstream more(session, std::ios::app);
    // A new user line with a later timestamp, appended to a session that was already judged idle.
    more << R"({"type":"user","uuid":"later-1","timestamp":"2026-08-09T10:00:00Z",)"
         << R"("sessionId":"44444444-aaaa-4bbb-8ccc-000000001000",)"
         << R"("message":{"role":"user","content":"one more thing"}})"
         << "\n";
  }
  manager_test::ingestClaudeSessions(*agents_[1], folders_[1]);
  judge(*agents_[1], 1'786'269'600'000 + 60'000); // a minute after that line: active again
  // Confirms the agent itself removed the idle-end event, so the hub check below tests a forwarded
  // removal rather than a missed judgment.
  ASSERT_EQ(count(*agents_[1], "SELECT COUNT(*) FROM events WHERE source_key = 'idle-end' AND "
                               "task_id LIKE '%000000001000'"),
            0);
  for (int a = 0; a < 2; ++a) {
    EXPECT_GT(forward(*agents_[a], *hub_, ids_[a]), 0);
  }
  expectSum(*hub_, {agents_[0].get(), agents_[1].get()});
  // The hub must drop the same event, and the event totals must still match.
  EXPECT_EQ(count(*hub_, "SELECT COUNT(*) FROM events WHERE source_key = 'idle-end' AND "
                         "task_id LIKE '%000000001000'"),
            0);
  const std::string active = "SELECT COUNT(*) FROM tasks WHERE status = 'ACTIVE'";
  // ACTIVE counts add up across agents; exactly one of them is the resumed session.
  EXPECT_EQ(count(*hub_, active), count(*agents_[0], active) + count(*agents_[1], active));
  EXPECT_EQ(count(*hub_, active + " AND id LIKE '%000000001000'"), 1);
}

TEST_F(HubForwardingTest, ATaskChangedWithoutNewEventsReachesTheHub) {
  manager_test::ingestClaudeSessions(*agents_[0], folders_[0]);
  // Forwarded without judging, so the hub holds the tasks as ingested.
  forward(*agents_[0], *hub_, ids_[0]);
  // A writer that changes only the task's row, as a status verdict may.
  std::string changed;
  // Only the tasks row changes and no event is written, so forwarding must pick up a changed task
  // on its own.
  agents_[0]->write([&](manager::sql::Connection& c) {
    changed = c.execAndGet("SELECT MIN(id) FROM tasks").getString();
    manager::sql::Transaction transaction(c);
    manager::store::RollupMaintainer rollups(c);
    // The id is watched before the update and settled after it, inside the same transaction before
    // commit, so the agent's rollups follow the new status.
    rollups.watch(changed);
    manager::sql::Statement update(
        c, "UPDATE tasks SET status = 'ABANDONED', ended_ms = started_ms + 1 WHERE id = ?");
    update.bind(1, changed);
    update.exec();
    rollups.settle();
    transaction.commit();
  });
  // At least one batch must go out, though the events table is unchanged.
  EXPECT_GT(forward(*agents_[0], *hub_, ids_[0]), 0);
  EXPECT_EQ(count(*hub_, "SELECT COUNT(*) FROM tasks WHERE status = 'ABANDONED' AND id = '" +
                             changed + "'"),
            1);
  expectSum(*hub_, {agents_[0].get()});
}

TEST_F(HubForwardingTest, ABatchSentAgainChangesNothing) {
  manager_test::ingestClaudeSessions(*agents_[0], folders_[0]);
  judge(*agents_[0], kLaterMs);
  ChangeReader reader(*agents_[0]);
  // Never saved here, so the agent's stored cursor is left untouched.
  const ForwardCursor start = ForwardCursor::load(*agents_[0], kHub);
  const std::int64_t upTo = reader.latestRevision();
  std::vector<PushBatch> batches;
  ForwardCursor cursor = start;
  for (;;) {
    ForwardCursor after;
    PushBatch batch = reader.next(cursor, upTo, after);
    if (batch.empty()) {
      break;
    }
    batches.push_back(std::move(batch));
    // Advancing the cursor makes next read past each collected batch; the loop ends on the first
    // empty one.
    cursor = after;
  }
  ASSERT_FALSE(batches.empty());
  // Every batch twice, as after answers that were lost on the way back.
  for (int round = 0; round < 2; ++round) {
    for (const PushBatch& batch : batches) {
      // Written directly, without the JSON round trip.
      PushWriter(*hub_).write(ids_[0], batch);
    }
    // Checked after each pass. The second pass writes every batch again and must leave figures,
    // event count and rollups unchanged.
    expectSum(*hub_, {agents_[0].get()});
  }
}

TEST_F(HubForwardingTest, RoundsResumeFromTheSavedCursor) {
  manager_test::ingestClaudeSessions(*agents_[0], folders_[0]);
  judge(*agents_[0], kLaterMs);
  // One batch only, then a "restart": the next round begins where it ended.
  ChangeReader reader(*agents_[0]);
  ForwardCursor after;
  const PushBatch first =
      reader.next(ForwardCursor::load(*agents_[0], kHub), reader.latestRevision(), after);
  ASSERT_FALSE(first.empty());
  PushWriter(*hub_).write(ids_[0], first);
  after.save(*agents_[0]);
  // load must return exactly what save stored.
  EXPECT_EQ(ForwardCursor::load(*agents_[0], kHub), after);
  // Another hub's cursor starts from nothing.
  EXPECT_EQ(ForwardCursor::load(*agents_[0], "https://other.test").taskRevision, -1);
  // The round resumes after the first batch. A skipped batch would show in the sums; repeats are
  // harmless, as shown above.
  forward(*agents_[0], *hub_, ids_[0]);
  expectSum(*hub_, {agents_[0].get()});
}

TEST_F(HubForwardingTest, ATaskIdAnotherAgentHoldsIsKeptApart) {
  // Both machines hold a log at the same path: the same task ids.
  manager_test::writeClaudeSessions(folders_[1], 0, 4, 30);
  manager_test::TempDir other;
  for (int a = 0; a < 2; ++a) {
    manager_test::ingestClaudeSessions(*agents_[a], a == 0 ? folders_[0] : folders_[1]);
    judge(*agents_[a], kLaterMs);
  }
  // Two rounds each, so shared ids are pushed again after both agents already hold them.
  for (int round = 0; round < 2; ++round) {
    for (int a = 0; a < 2; ++a) {
      forward(*agents_[a], *hub_, ids_[a]);
    }
  }
  expectSum(*hub_, {agents_[0].get(), agents_[1].get()});
  EXPECT_EQ(totals(*hub_, ids_[0]), totals(*agents_[0]));
  // Agent 1's tasks are stored on the hub under ids ending in '@agent-bbbb' with agent_id
  // agent-bbbb, one for each of its matching tasks. They are not merged into agent 0's.
  EXPECT_EQ(count(*hub_, "SELECT COUNT(*) FROM tasks WHERE id LIKE '%@agent-bbbb' AND "
                         "agent_id = 'agent-bbbb'"),
            count(*agents_[1], "SELECT COUNT(*) FROM tasks WHERE id LIKE '%000000000%'"));
}

TEST_F(HubForwardingTest, AnEventWithoutItsTaskIsRefusedAndTheRestKept) {
  PushBatch batch;
  manager::store::TaskRecord task;
  task.id = "CLAUDE_CODE:t1";
  task.sourceTool = "CLAUDE_CODE";
  task.startedMs = 1'786'000'000'000;
  batch.tasks.push_back(task);
  manager::hub::PushedEvent event;
  // Names a task that is neither in the batch nor on the hub.
  event.taskId = "CLAUDE_CODE:elsewhere";
  event.sourceKey = "k1";
  event.event.eventType = "TOOL_CALL";
  event.event.occurredMs = task.startedMs;
  batch.events.push_back(event);
  // One write takes the task and refuses only the event, reporting its kind, key and reason.
  const auto counts = PushWriter(*hub_).write(ids_[0], batch);
  ASSERT_EQ(counts.refused.size(), 1U);
  EXPECT_EQ(counts.refused[0].kind, "event");
  EXPECT_EQ(counts.refused[0].sourceKey, "k1");
  EXPECT_NE(counts.refused[0].reason.find("names a task the hub does not hold"), std::string::npos);
  EXPECT_EQ(count(*hub_, "SELECT COUNT(*) FROM tasks"), 1);
  EXPECT_EQ(count(*hub_, "SELECT COUNT(*) FROM events"), 0);
}

// A request's cost as its agent recorded it travels with the push, so the
// hub prices with its own prices first and falls back on that figure as the
// agent does, even when the payload was too large to forward.
TEST_F(HubForwardingTest, TheAgentsOwnCostOfARequestReachesTheHub) {
  manager::store::TaskRecord task;
  task.id = "CLINE:1767644899093";
  task.sourceTool = "CLINE";
  task.agentId = ids_[0];
  task.status = "COMPLETED";
  task.startedMs = 1'786'000'000'000;
  const auto request = [](const char* model, std::optional<double> agentUsd) {
    // One million input tokens per request; the agent's own cost is given or left null.
    manager::store::EventRecord e{"TOKEN_USAGE", model, 1'786'000'001'000, false,
                                  Json{{"model", model}, {"inputTokens", 1'000'000}}};
    e.agentCostUsd = agentUsd;
    return e;
  };
  // The task names ids_[0] as its agent, so the agent store gets that agent row first.
  registerAgent(*agents_[0], ids_[0]);
  manager::store::StoreWriter(*agents_[0])
      .putTask(task, {request("no-such-model", 0.4), request("claude-opus-4-5", 77.0),
                      request("another-unknown-model", std::nullopt)});
  EXPECT_GT(forward(*agents_[0], *hub_, ids_[0]), 0);
  // Per model: cost_usd, agent_cost_usd, and whether the cost came from the agent.
  std::map<std::string, std::tuple<std::optional<double>, std::optional<double>, bool>> onHub;
  hub_->read([&](manager::sql::Connection& c) {
    manager::sql::Statement st(c,
                               "SELECT model, cost_usd, agent_cost_usd, cost_by_agent FROM events");
    while (st.executeStep()) {
      const auto real = [&](int column) {
        // A NULL column becomes nullopt, so an unpriced request stays distinct from a zero cost.
        return st.getColumn(column).isNull() ? std::nullopt
                                             : std::optional(st.getColumn(column).getDouble());
      };
      onHub[st.getColumn(0).getString()] = {real(1), real(2), st.getColumn(3).getInt64() != 0};
    }
  });
  using Row = std::tuple<std::optional<double>, std::optional<double>, bool>;
  // The hub has no price for this model, so it takes the agent's 0.4 and marks the cost as the
  // agent's.
  EXPECT_EQ(onHub.at("no-such-model"), (Row{0.4, 0.4, true}));
  // The hub prices the million tokens itself at 5.0. The agent's 77.0 is kept, but not used.
  EXPECT_EQ(onHub.at("claude-opus-4-5"), (Row{5.0, 77.0, false}));
  // Neither side has a price: the cost stays null and is not the agent's.
  EXPECT_EQ(onHub.at("another-unknown-model"), (Row{std::nullopt, std::nullopt, false}));
  expectSum(*hub_, {agents_[0].get()});
}

TEST(PushBatchTest, ReadsWhatItWritesAndRefusesMalformedBodies) {
  PushBatch batch;
  manager::store::TaskRecord task;
  task.id = "AIDER:x";
  task.sourceTool = "AIDER";
  task.status = "COMPLETED";
  // Embedded quotes check that escaping survives the round trip.
  task.title = "fix \"it\"";
  task.startedMs = 1'786'000'000'005;
  task.endedMs = 1'786'000'000'009;
  batch.tasks.push_back(task);
  manager::hub::PushedEvent event;
  event.taskId = task.id;
  event.sourceKey = "row:3";
  event.event.eventType = "TOKEN_USAGE";
  event.event.occurredMs = 1'786'000'000'006;
  event.event.isRetrySignal = true;
  event.event.payload = Json{{"model", "m"}, {"nested", {1, 2}}};
  event.model = "m";
  event.tokens = {1, 2, 3, 4, 5};
  event.event.agentCostUsd = 0.125;
  batch.events.push_back(event);
  // A removal, given as task id and source key.
  batch.removed.push_back({task.id, "idle-end"});
  const PushBatch back = PushBatch::fromJson(batch.toJson());
  // Reading back and writing again must give identical JSON.
  EXPECT_EQ(back.toJson(), batch.toJson());
  EXPECT_EQ(back.events.at(0).event.agentCostUsd, 0.125);

  // A well-formed batch has nothing refused.
  EXPECT_TRUE(back.refused.empty());

  // What is no batch at all is refused as a whole.
  const struct {
    const char* body;
    const char* error;
  } malformed[] = {
      {R"([])", "body must be an object"},
      {R"({"tasks":{}})", "body.tasks must be an array"},
      {R"({"tasks":[],"from":7})", "body.from must be null or an object of at most 8192 bytes"},
  };
  for (const auto& c : malformed) {
    try {
      (void)PushBatch::fromJson(Json::parse(c.body));
      // Reached only if fromJson did not throw.
      ADD_FAILURE() << c.body << " was taken";
    } catch (const PushError& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.body;
    }
  }
  // A malformed entry is left out with its reason; the others are taken.
  const struct {
    const char* entry;
    const char* list;
    const char* reason;
  } entries[] = {
      {R"({"id":"a","sourceTool":"X","status":"DONE","startedMs":1786000000000})", "tasks",
       "tasks[0].status must be ACTIVE, COMPLETED or ABANDONED"},
      {R"({"id":"","sourceTool":"X","status":"ACTIVE","startedMs":1786000000000})", "tasks",
       "tasks[0].id must be a non-empty string"},
      {R"({"id":"a","sourceTool":"X","status":"ACTIVE","startedMs":1.5})", "tasks",
       "tasks[0].startedMs must be a 64-bit integer or null"},
      {R"({"taskId":"a","sourceKey":"k","eventType":"E","occurredMs":1786000000000,"inputTokens":-1})",
       "events",
       "events[0].inputTokens is -1, outside the token counts a hub takes (0 to 1000000000)"},
      {R"({"taskId":"a","sourceKey":"k","eventType":"E","occurredMs":1786000000000,"payload":"x"})",
       "events", "events[0].payload must be an object"},
      {R"({"taskId":"a"})", "removed", "removed[0].sourceKey must be a non-empty string"},
      {R"({"taskId":"a","sourceKey":"k","eventType":"E","occurredMs":1786000000000,"agentCostUsd":-1})",
       "events", "events[0].agentCostUsd must be a number from 0 to 1000000, or null"},
  };
  for (const auto& c : entries) {
    Json body = batch.toJson();
    // Inserted first in its list, so the refused entry has index 0 and the batch's own entry moves
    // to index 1.
    body[c.list].insert(body[c.list].begin(), Json::parse(c.entry));
    const PushBatch read = PushBatch::fromJson(body);
    ASSERT_EQ(read.refused.size(), 1U) << c.entry;
    EXPECT_EQ(read.refused[0].reason, c.reason) << c.entry;
    EXPECT_EQ(read.refused[0].index, 0U);
    // The batch's own entries are all there, one place further on.
    EXPECT_EQ(read.tasks.size() + read.events.size() + read.removed.size(), 3U) << c.entry;
  }
  Json tooMany{{"removed", Json::array()}};
  // The loop runs kMaxRemoved + 1 times, one over the limit. An oversized list throws for the
  // whole body instead of refusing single entries.
  for (std::size_t i = 0; i <= PushBatch::kMaxRemoved; ++i) {
    tooMany["removed"].push_back({{"taskId", "a"}, {"sourceKey", "k"}});
  }
  EXPECT_THROW((void)PushBatch::fromJson(tooMany), PushError);
}

} // namespace
