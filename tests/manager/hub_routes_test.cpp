// What a hub answers its agents over HTTP: who may register, beat and push,
// and what a push leaves in the hub's store.
#include "manager/hub/push_batch.h"
#include "manager/security/agent_tokens.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

class HubRoutesTest : public ::testing::Test {
protected:
  httplib::Result post(const std::string& path, const std::string& token, const Json& body) {
    auto client = server_.client(false);
    return client->Post(path, {{"Authorization", "Bearer " + token}}, body.dump(),
                        "application/json");
  }

  std::string issue(const std::string& name) {
    return manager::security::AgentTokens(server_.db())
        .create(name, manager::util::Timestamps::nowMs())
        .token;
  }

  static Json registration(const std::string& id) {
    return Json{{"id", id},          {"name", "dev@box"},   {"developerEmail", "dev@example.com"},
                {"hostname", "box"}, {"osUsername", "dev"}, {"installedCollectors", "CLAUDE_CODE"}};
  }

  static Json batch() {
    manager::hub::PushBatch batch;
    manager::store::TaskRecord task;
    task.id = "CLAUDE_CODE:s1";
    task.sourceTool = "CLAUDE_CODE";
    task.status = "COMPLETED";
    task.startedMs = 1'786'000'000'000;
    task.endedMs = task.startedMs + 60'000;
    batch.tasks.push_back(task);
    manager::hub::PushedEvent usage;
    usage.taskId = task.id;
    usage.sourceKey = "usage:1";
    usage.event.eventType = "TOKEN_USAGE";
    usage.event.occurredMs = task.startedMs + 1000;
    usage.model = "claude-sonnet-4-5";
    usage.tokens = {1000, 200, 0, 0, 5000};
    batch.events.push_back(usage);
    return batch.toJson();
  }

  manager_test::RunningServer server_;
};

TEST_F(HubRoutesTest, AnAgentRegistersBeatsAndPushesOnlyForItself) {
  const std::string alice = issue("alice");
  const std::string bob = issue("bob");
  // Before registering, nothing is taken.
  EXPECT_EQ(post("/api/v1/agents/heartbeat", alice, Json::object())->status, 409);
  EXPECT_EQ(post("/api/v1/ingest", alice, batch())->status, 409);
  // The admin token reads everything but is no agent.
  EXPECT_EQ(post("/api/v1/agents/register", server_.token(), registration("agent-a"))->status, 403);
  EXPECT_EQ(post("/api/v1/ingest", server_.token(), batch())->status, 403);

  const struct {
    Json body;
    int status;
  } registrations[] = {
      {Json::array(), 400},
      {Json{{"id", ""}}, 400},
      {Json{{"id", "agent a"}}, 400},
      {Json{{"id", std::string(101, 'a')}}, 400},
      {Json{{"id", "agent-a"}, {"hostname", 7}}, 400},
      {Json{{"id", "agent-a"}, {"hostname", "line\nbreak"}}, 400},
      {registration("agent-a"), 200},
      {registration("agent-a"), 200}, // again: the same agent
  };
  for (const auto& r : registrations) {
    const auto res = post("/api/v1/agents/register", alice, r.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, r.status) << r.body.dump() << " " << res->body;
  }
  // Another token cannot take alice's agent.
  EXPECT_EQ(post("/api/v1/agents/register", bob, registration("agent-a"))->status, 409);
  EXPECT_EQ(post("/api/v1/agents/register", bob, registration("agent-b"))->status, 200);

  const auto beat = post("/api/v1/agents/heartbeat", alice, Json::object());
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->status, 200);
  EXPECT_EQ(Json::parse(beat->body)["id"], "agent-a");

  const auto pushed = post("/api/v1/ingest", alice, batch());
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->status, 200) << pushed->body;
  EXPECT_EQ(Json::parse(pushed->body),
            (Json{{"tasks", 1}, {"events", 1}, {"removed", 0}, {"refused", Json::array()}}));
  // A malformed entry is refused on its own, with its reason; the rest is taken.
  Json bad = batch();
  bad["events"][0]["inputTokens"] = "many";
  const auto refused = post("/api/v1/ingest", alice, bad);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 200);
  const Json answer = Json::parse(refused->body);
  EXPECT_EQ(answer["tasks"], 1);
  EXPECT_EQ(answer["events"], 0);
  ASSERT_EQ(answer["refused"].size(), 1U) << refused->body;
  EXPECT_NE(answer["refused"][0]["reason"].get<std::string>().find("events[0].inputTokens"),
            std::string::npos)
      << refused->body;
  // A body that is no batch at all is refused as a whole.
  EXPECT_EQ(post("/api/v1/ingest", alice, Json{{"events", "none"}})->status, 400);

  // The admin sees the agents and the pushed task under alice's agent.
  auto admin = server_.client();
  const Json agents = Json::parse(admin->Get("/api/v1/agents")->body);
  bool seen = false;
  for (const Json& agent : agents) {
    if (agent["id"] == "agent-a") {
      seen = true;
      EXPECT_EQ(agent["name"], "alice");
      EXPECT_EQ(agent["display_name"], "dev@box");
      EXPECT_EQ(agent["developer_email"], "dev@example.com");
      EXPECT_FALSE(agent["last_heartbeat_at"].is_null());
    }
  }
  EXPECT_TRUE(seen) << agents.dump();
  const Json dashboard = Json::parse(admin->Get("/api/v1/dashboard?agentId=agent-a")->body);
  EXPECT_EQ(dashboard["taskCount"], 1);
  EXPECT_EQ(dashboard["inputTokens"], 6000); // input and cache reads
  EXPECT_GT(dashboard["estimatedCostUsd"].get<double>(), 0) << "priced by the hub";
  // The same push from bob lands on bob's own task, beside alice's.
  EXPECT_EQ(post("/api/v1/ingest", bob, batch())->status, 200);
  const Json all = Json::parse(admin->Get("/api/v1/dashboard")->body);
  EXPECT_EQ(all["taskCount"], 2);
  EXPECT_EQ(Json::parse(admin->Get("/api/v1/dashboard?agentId=agent-a")->body)["taskCount"], 1);

  // Revoked: refused at the next request.
  manager::security::AgentTokens(server_.db()).revoke("alice", manager::util::Timestamps::nowMs());
  EXPECT_EQ(post("/api/v1/ingest", alice, batch())->status, 401);
  EXPECT_EQ(post("/api/v1/agents/heartbeat", alice, Json::object())->status, 401);
}

} // namespace
