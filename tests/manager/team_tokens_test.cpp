// Agent ids on a hub, with real processes: a hub on PostgreSQL and two agent
// managers, the second of which claims the first one's agent id.
#include "claude_sessions.h"
#include "manager_process.h"
#include "postgres_server.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

using manager_test::ManagerProcess;
using manager_test::readFile;
using manager_test::trimmed;
using manager_test::waitUntil;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kAliceId = "agent-e2e-alice";

class TeamTokensTest : public ::testing::Test {
protected:
  struct Machine {
    std::string name;
    std::string logs;
    std::string data;
    std::string token;
    std::unique_ptr<ManagerProcess> process;
    int starts = 0;
  };

  void SetUp() override {
    hubData_ = dir_.path() + "/hub";
    hubUrl_ = manager_test::PostgresServer::shared().freshDatabase();
    hubPort_ = manager_test::freePort();
    std::filesystem::create_directories(hubData_ + "/no-logs");
  }

  std::map<std::string, std::string> hubEnvironment() const {
    return {{"QUILLMARK_DATA_DIR", hubData_},
            {"QUILLMARK_DATABASE_URL", hubUrl_},
            {"QUILLMARK_HOST", "127.0.0.1"},
            {"QUILLMARK_PORT", std::to_string(hubPort_)},
            {"QUILLMARK_CLAUDE_PATHS", hubData_ + "/no-logs"}};
  }

  // Runs `quillmark-lite token ...` on the hub's store; its standard output.
  std::string token(const std::vector<std::string>& args) {
    std::vector<std::string> all{"token"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = dir_.path() + "/token-out.txt";
    ManagerProcess command(all, hubEnvironment(), dir_.path() + "/token-err.txt", out);
    EXPECT_EQ(command.waitForExit(30s), 0) << command.stderrText();
    return trimmed(readFile(out));
  }

  // A machine with `sessions` sessions of its own in its logs.
  Machine machine(const std::string& name, int index, int sessions) {
    Machine m{name, dir_.path() + "/logs-" + name, dir_.path() + "/" + name, {}, nullptr, 0};
    manager_test::writeClaudeSessions(m.logs, index, sessions, 10);
    return m;
  }

  // Its manager, pushing to the hub as kAliceId, whatever its token.
  void start(Machine& m) {
    m.process = std::make_unique<ManagerProcess>(
        std::vector<std::string>{"--headless"},
        std::map<std::string, std::string>{
            {"QUILLMARK_DATA_DIR", m.data},
            {"QUILLMARK_PORT", std::to_string(manager_test::freePort())},
            {"QUILLMARK_CLAUDE_PATHS", m.logs},
            {"QUILLMARK_COLLECTOR_INTERVAL_MS", "200"},
            {"QUILLMARK_AGENT_ID", kAliceId},
            {"QUILLMARK_HUB_URL", "http://127.0.0.1:" + std::to_string(hubPort_)},
            {"QUILLMARK_HUB_TOKEN", m.token}},
        m.data + "-err-" + std::to_string(++m.starts) + ".txt");
  }

  static void stop(Machine& m) {
    m.process->signal(SIGTERM);
    EXPECT_EQ(m.process->waitForExit(15s), 0) << m.process->stderrText();
  }

  // The hub's task count over all time, for one agent or for all.
  std::optional<int> hubTasks(const std::string& agentId = {}) {
    httplib::Client client("127.0.0.1", hubPort_);
    client.set_connection_timeout(2s);
    const std::string admin = trimmed(readFile(hubData_ + "/admin-token"));
    const auto res =
        client.Get("/api/v1/dashboard" + (agentId.empty() ? "" : "?agentId=" + agentId),
                   {{"Authorization", "Bearer " + admin}});
    if (!res || res->status != 200) {
      return std::nullopt;
    }
    return Json::parse(res->body)["taskCount"].get<int>();
  }

  // The agent id each token of that agent name is bound to ("-" for none).
  std::vector<std::string> boundIds(const std::string& agentName) {
    std::vector<std::string> ids;
    for (const Json& row : Json::parse(token({"list", "--json"}))) {
      if (row["agent"] == agentName) {
        ids.push_back(row["agentId"].is_null() ? "-" : row["agentId"].get<std::string>());
      }
    }
    return ids;
  }

  manager_test::TempDir dir_;
  std::string hubData_;
  std::string hubUrl_;
  int hubPort_ = 0;
};

TEST_F(TeamTokensTest, AMachineClaimingAnotherAgentsIdPushesNothingEvenAfterItsTokenIsRevoked) {
  Machine alice = machine("alice", 0, 3);
  Machine mallory = machine("mallory", 1, 2);
  alice.token = token({"create", "--agent", "alice"});
  mallory.token = token({"create", "--agent", "mallory"});
  ASSERT_FALSE(alice.token.empty());
  ASSERT_FALSE(mallory.token.empty());

  ManagerProcess hub({"--headless"}, hubEnvironment(), dir_.path() + "/hub-err.txt");
  ASSERT_TRUE(waitUntil([&] { return hubTasks().has_value(); }, 30s)) << hub.stderrText();
  start(alice);
  ASSERT_TRUE(waitUntil([&] { return hubTasks(kAliceId) == 3; }, 90s))
      << alice.process->stderrText() << hub.stderrText();
  EXPECT_EQ(boundIds("alice"), std::vector<std::string>{kAliceId});

  // Mallory's machine says it is alice's, while her token is live and once
  // it is revoked: refused both times, so it pushes nothing.
  start(mallory);
  ASSERT_TRUE(waitUntil(
      [&] {
        return mallory.process->stderrText().find("agent id agent-e2e-alice is taken") !=
               std::string::npos;
      },
      60s))
      << mallory.process->stderrText();
  stop(mallory);
  token({"revoke", "--agent", "alice"});
  start(mallory);
  ASSERT_TRUE(waitUntil(
      [&] {
        return mallory.process->stderrText().find("agent id agent-e2e-alice is taken") !=
               std::string::npos;
      },
      60s))
      << mallory.process->stderrText();
  EXPECT_EQ(boundIds("mallory"), std::vector<std::string>{"-"});

  // The admin gives alice's machine a token for its id; what it collected
  // meanwhile reaches the hub, and nothing of mallory's ever did.
  stop(alice);
  manager_test::writeClaudeSessions(alice.logs, 10, 1, 10);
  alice.token = token({"create", "--agent", "alice", "--id", kAliceId});
  EXPECT_EQ(boundIds("alice"), (std::vector<std::string>{kAliceId, kAliceId}));
  start(alice);
  EXPECT_TRUE(waitUntil([&] { return hubTasks(kAliceId) == 4; }, 90s))
      << alice.process->stderrText();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(hubTasks(), 4) << mallory.process->stderrText();
  EXPECT_EQ(mallory.process->stderrText().find(mallory.token), std::string::npos)
      << "the token is never logged";
  stop(mallory);
  stop(alice);
  hub.signal(SIGTERM);
  EXPECT_EQ(hub.waitForExit(15s), 0) << hub.stderrText();
}

} // namespace
