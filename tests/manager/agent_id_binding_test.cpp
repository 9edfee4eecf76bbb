// Two agents on one hub, over HTTP: a token keeps the agent id it first
// registered, and no token takes an id that is or was another agent's
// unless the admin issued it for that id.
#include "manager/collectors/local_agent.h"
#include "manager/hub/push_batch.h"
#include "manager/security/agent_tokens.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/records.h"
#include "manager/store/store_writer.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using Json = nlohmann::ordered_json;
using manager::security::AgentTokens;
using manager::security::IssuedToken;

struct Reply {
  int status = -1;
  Json body;
  // The error the hub gave, or "".
  [[nodiscard]] std::string error() const {
    return body.is_object() && body.contains("error") && body["error"].is_string()
               ? body["error"].get<std::string>()
               : std::string();
  }
};

// What the hub holds of one agent's task: its title and how many events.
struct Held {
  std::string title;
  int events = -1;
  bool operator==(const Held&) const = default;
  friend void PrintTo(const Held& held, std::ostream* os) {
    *os << '"' << held.title << "\" with " << held.events << " events";
  }
};

class AgentIdBindingTest : public ::testing::Test {
protected:
  Reply post(const std::string& path, const IssuedToken& token, const Json& body) {
    auto client = server_.client(false);
    const auto res = client->Post(path, {{"Authorization", "Bearer " + token.token}}, body.dump(),
                                  "application/json");
    if (!res) {
      return {};
    }
    return {res->status, Json::parse(res->body, nullptr, false)};
  }

  Reply registerAs(const IssuedToken& token, const std::string& agentId) {
    return post("/api/v1/agents/register", token,
                Json{{"id", agentId}, {"name", "dev@box"}, {"hostname", "box"}});
  }

  IssuedToken issue(const std::string& name,
                    const std::optional<std::string>& agentId = std::nullopt) {
    return AgentTokens(server_.db()).create(name, manager::util::Timestamps::nowMs(), agentId);
  }

  // One task with two requests, or, as a hostile agent would send it, the
  // same task retitled with its requests removed.
  static Json batch(bool hostile) {
    manager::hub::PushBatch batch;
    manager::store::TaskRecord task;
    task.id = "CLAUDE_CODE:s1";
    task.sourceTool = "CLAUDE_CODE";
    task.title = hostile ? "retitled by another agent" : "fix the parser";
    task.status = "COMPLETED";
    task.startedMs = 1'786'000'000'000;
    task.endedMs = task.startedMs + 60'000;
    batch.tasks.push_back(task);
    for (int i = 1; i <= 2; ++i) {
      const std::string key = "usage:" + std::to_string(i);
      if (hostile) {
        batch.removed.push_back({task.id, key});
        continue;
      }
      manager::hub::PushedEvent usage;
      usage.taskId = task.id;
      usage.sourceKey = key;
      usage.event.eventType = "TOKEN_USAGE";
      usage.event.occurredMs = task.startedMs + i * 1000;
      usage.model = "claude-sonnet-4-5";
      usage.tokens = {1000, 200, 0, 0, 0};
      batch.events.push_back(usage);
    }
    return batch.toJson();
  }

  Held heldFor(const std::string& agentId) {
    Held held;
    server_.db().read([&](manager::sql::Connection& db) {
      manager::sql::Statement task(db, "SELECT t.title, (SELECT COUNT(*) FROM events e "
                                       "WHERE e.task_id = t.id) FROM tasks t WHERE t.agent_id = ?");
      task.bind(1, agentId);
      if (task.executeStep()) {
        held = {task.isColumnNull(0) ? "" : task.getColumn(0).getString(),
                static_cast<int>(task.getColumn(1).getInt64())};
      }
    });
    return held;
  }

  std::optional<std::string> boundId(const IssuedToken& token) {
    for (const auto& row : AgentTokens(server_.db()).list()) {
      if (row.id == token.id) {
        return row.agentId;
      }
    }
    return std::string("(no such token)");
  }

  manager_test::RunningServer server_;
};

TEST_F(AgentIdBindingTest, ATokenKeepsItsIdAndAnotherTokenCannotTakeIt) {
  const IssuedToken alice = issue("alice");
  const IssuedToken bob = issue("bob");
  ASSERT_EQ(registerAs(alice, "agent-a").status, 200);
  ASSERT_EQ(post("/api/v1/ingest", alice, batch(false)).status, 200);
  const Held alices{"fix the parser", 2};
  ASSERT_EQ(heldFor("agent-a"), alices);

  // Moving alice's token to another id would free agent-a for bob to take,
  // retitle its task and remove its events: the move is refused.
  const Reply moved = registerAs(alice, "agent-x");
  EXPECT_EQ(moved.status, 409);
  EXPECT_EQ(moved.body["agentId"], "agent-a") << moved.body.dump();
  EXPECT_NE(moved.error().find("bound to the agent id agent-a"), std::string::npos)
      << moved.body.dump();
  EXPECT_EQ(boundId(alice), "agent-a");
  const Reply taken = registerAs(bob, "agent-a");
  EXPECT_EQ(taken.status, 409);
  EXPECT_NE(taken.error().find("token create --agent NAME --id agent-a"), std::string::npos)
      << taken.body.dump();
  EXPECT_EQ(post("/api/v1/ingest", bob, batch(true)).status, 409) << "bob has no agent";
  EXPECT_EQ(heldFor("agent-a"), alices);

  EXPECT_EQ(registerAs(alice, "agent-a").status, 200) << "the same id again";
  const Reply beat = post("/api/v1/agents/heartbeat", alice, Json::object());
  EXPECT_EQ(beat.status, 200);
  EXPECT_EQ(beat.body["id"], "agent-a");

  // The id alice asked for was never hers: bob may have it, and his push
  // lands on his own agent.
  EXPECT_EQ(registerAs(bob, "agent-x").status, 200);
  EXPECT_EQ(boundId(bob), "agent-x");
  EXPECT_EQ(post("/api/v1/ingest", bob, batch(true)).status, 200);
  EXPECT_EQ(heldFor("agent-a"), alices);
  EXPECT_EQ(heldFor("agent-x").title, "retitled by another agent");

  // Revoked, alice's id stays hers: a new token takes it only when issued for it.
  ASSERT_EQ(AgentTokens(server_.db()).revoke(alice.id, manager::util::Timestamps::nowMs()), 1);
  EXPECT_EQ(registerAs(alice, "agent-a").status, 401);
  const IssuedToken carol = issue("carol");
  EXPECT_EQ(registerAs(carol, "agent-a").status, 409);
  EXPECT_EQ(registerAs(bob, "agent-a").status, 409);
  EXPECT_EQ(boundId(carol), std::nullopt);
  EXPECT_EQ(heldFor("agent-a"), alices);

  const IssuedToken reissued = issue("alice", std::string("agent-a"));
  EXPECT_EQ(boundId(reissued), "agent-a");
  EXPECT_EQ(registerAs(reissued, "agent-a").status, 200);
  EXPECT_EQ(registerAs(reissued, "agent-b").status, 409);
  EXPECT_EQ(post("/api/v1/ingest", reissued, batch(false)).status, 200);
  EXPECT_EQ(heldFor("agent-a"), alices);
}

TEST_F(AgentIdBindingTest, AgentsTheHubHoldsWithoutATokenAreTakenOnlyByATokenIssuedForThem) {
  manager::store::AgentRecord seeded;
  seeded.id = "seeded-agent-1";
  seeded.name = "imported";
  seeded.createdMs = manager::util::Timestamps::nowMs();
  manager::store::StoreWriter(server_.db()).upsertAgent(seeded);
  // The hub's own collector agent, which it has not written to the store yet.
  const std::string hubOwn =
      manager::collectors::LocalAgent::describe({}, manager::util::Timestamps::nowMs()).id;
  ASSERT_NE(hubOwn, seeded.id);

  const IssuedToken mallory = issue("mallory");
  for (const std::string& id : {seeded.id, hubOwn}) {
    const Reply taken = registerAs(mallory, id);
    EXPECT_EQ(taken.status, 409) << id;
    EXPECT_NE(taken.error().find("is taken"), std::string::npos) << taken.body.dump();
  }
  EXPECT_EQ(boundId(mallory), std::nullopt);
  // Still unbound, mallory may register an id of its own.
  EXPECT_EQ(registerAs(mallory, "mallory-1").status, 200);

  const IssuedToken imported = issue("imported", seeded.id);
  // Issued for an agent the hub holds, it may beat and push before registering.
  EXPECT_EQ(post("/api/v1/agents/heartbeat", imported, Json::object()).status, 200);
  EXPECT_EQ(registerAs(imported, seeded.id).status, 200);
  EXPECT_EQ(registerAs(imported, "mallory-2").status, 409);
  EXPECT_EQ(post("/api/v1/ingest", imported, batch(false)).status, 200);
  EXPECT_EQ(heldFor(seeded.id), (Held{"fix the parser", 2}));
}

} // namespace
