// A hub keeps each agent's position with what it pushed; an agent ahead of
// its hub (the hub's store put back to an earlier copy) sends again what the
// hub lacks, and only that.
#include "claude_sessions.h"
#include "hub_push_fixture.h"
#include "manager/hub/forwarder.h"
#include "manager/hub/push_writer.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Json = nlohmann::ordered_json;
using manager_test::CapturedLog;

class HubResyncTest : public manager_test::HubPushFixture {};

// The hub keeps an agent's position with what it pushed and answers with the
// one it holds: a batch that starts elsewhere (the hub's store restored from
// an earlier copy) leaves it and gets it back.
TEST_F(HubResyncTest, TheHubAnswersWithThePositionItHolds) {
  const std::string token = agentToken("dave", "dave-1");
  const auto push = [&](const Json& from, const Json& to) {
    Json body{{"tasks", Json::array({task("CLAUDE_CODE:d")})}, {"from", from}, {"to", to}};
    const auto res = post("/api/v1/ingest", token, body);
    EXPECT_TRUE(res && res->status == 200);
    return Json::parse(res->body)["position"];
  };
  const Json one{{"events", {1, 10}}};
  const Json two{{"events", {2, 20}}};
  const Json three{{"events", {3, 30}}};
  EXPECT_EQ(push(nullptr, one), one);
  EXPECT_EQ(push(one, two), two);
  EXPECT_EQ(push(one, three), two) << "a batch from elsewhere is told where the hub is";
  EXPECT_EQ(push(nullptr, three), two);
  EXPECT_EQ(push(two, three), three);
  // A store restored from before the agent's first push holds none.
  hub_.db().write([](manager::sql::Connection& c) {
    c.exec("DELETE FROM store_meta WHERE key = 'push_position:dave-1'");
  });
  EXPECT_EQ(push(three, one), Json(nullptr));
  // An agent that sends none is not answered with one.
  const auto res = post("/api/v1/ingest", token, Json{{"tasks", Json::array()}});
  EXPECT_FALSE(Json::parse(res->body).contains("position"));
}

// Against a real hub: one that lost the agent's pushes (its store put back to
// a copy from before them) is sent everything again; one that holds a
// position ahead of the agent is sent only what is new.
TEST_F(HubResyncTest, AnAgentSendsAgainOnlyWhatAHubBehindItLacks) {
  const std::string token = agentToken("erin", "erin-1");
  auto agent = agentStore("erin.db", "erin-1");
  const std::string logs = dir_.path() + "/logs";
  manager_test::writeClaudeSessions(logs, 2, 2, 20);
  manager_test::ingestClaudeSessions(*agent, logs);
  manager::hub::Forwarder forwarder(*agent, forwarding(token, "erin-1"));
  ASSERT_TRUE(forwarder.runOnce()) << forwarder.status().lastError.value_or("");
  const std::string onHub = "SELECT COUNT(*) FROM events";
  ASSERT_EQ(count(hub_.db(), onHub), count(*agent, onHub));

  // The hub's store as it was before the agent's first push.
  hub_.db().write([](manager::sql::Connection& c) {
    c.exec("DELETE FROM tasks WHERE agent_id = 'erin-1'");
    c.exec("DELETE FROM store_meta WHERE key = 'push_position:erin-1'");
  });
  ASSERT_EQ(count(hub_.db(), onHub), 0);
  manager_test::writeClaudeSessions(logs, 2, 3, 20); // one session more
  manager_test::ingestClaudeSessions(*agent, logs);
  {
    CapturedLog log;
    ASSERT_TRUE(forwarder.runOnce()) << forwarder.status().lastError.value_or("");
    EXPECT_NE(log.text().find("sending again from where it stands"), std::string::npos)
        << log.text();
  }
  EXPECT_EQ(forwarder.status().resyncs, 1);
  EXPECT_EQ(count(hub_.db(), onHub), count(*agent, onHub));
  EXPECT_EQ(count(hub_.db(), "SELECT COUNT(*) FROM tasks"), 3);

  // A hub that says it holds more than this machine pushed is not sent
  // everything again, and takes the next push as it comes.
  const Json ahead{
      {"removed", {1'000'000, "", ""}}, {"tasks", {1'000'000, ""}}, {"events", {1'000'000, 0}}};
  hub_.db().write([&](manager::sql::Connection& c) {
    manager::sql::Statement st(c, "UPDATE store_meta SET value = ? WHERE key = ?");
    st.bind(1, ahead.dump());
    st.bind(2, manager::hub::PushWriter::positionKey("erin-1"));
    EXPECT_EQ(st.exec(), 1);
  });
  manager_test::writeClaudeSessions(logs, 2, 4, 20);
  manager_test::ingestClaudeSessions(*agent, logs);
  const std::int64_t pushes = forwarder.status().pushes;
  ASSERT_TRUE(forwarder.runOnce());
  EXPECT_EQ(forwarder.status().resyncs, 1);
  EXPECT_EQ(count(hub_.db(), onHub), count(*agent, onHub));
  const std::int64_t afterAhead = forwarder.status().pushes;
  manager_test::writeClaudeSessions(logs, 2, 5, 20);
  manager_test::ingestClaudeSessions(*agent, logs);
  ASSERT_TRUE(forwarder.runOnce());
  EXPECT_EQ(forwarder.status().resyncs, 1);
  EXPECT_EQ(count(hub_.db(), onHub), count(*agent, onHub));
  EXPECT_LE(forwarder.status().pushes - afterAhead, afterAhead - pushes + 1)
      << "only the new session's changes are sent";
}

} // namespace
