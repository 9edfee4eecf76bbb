// Team mode end to end, with real processes: a hub on PostgreSQL serving
// HTTPS with a throw-away authority's certificate, and two agent managers,
// each collecting its own machine's logs and pushing them with its own token.
#include "claude_sessions.h"
#include "manager/sql/connection.h"
#include "manager/sql/postgres_connection.h"
#include "manager/store/database.h"
#include "manager_process.h"
#include "postgres_server.h"
#include "support/test_certificates.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

using manager_test::ManagerProcess;
using manager_test::readFile;
using manager_test::trimmed;
using manager_test::waitUntil;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kCatchUp = 90s;

// The figures of a dashboard over all time that add up across machines.
std::optional<std::array<double, 5>> figures(httplib::Client& client, const std::string& token) {
  const auto res = client.Get("/api/v1/dashboard", {{"Authorization", "Bearer " + token}});
  if (!res || res->status != 200) {
    return std::nullopt;
  }
  const Json d = Json::parse(res->body);
  return std::array<double, 5>{d["taskCount"].get<double>(), d["totalRetries"].get<double>(),
                               d["inputTokens"].get<double>(), d["outputTokens"].get<double>(),
                               d["completedCount"].get<double>()};
}

class TeamModeTest : public ::testing::Test {
protected:
  void SetUp() override {
    certificates_ = test_support::TestCertificates::create(dir_.path() + "/tls");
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
            {"QUILLMARK_TLS_CERT", certificates_.certFile},
            {"QUILLMARK_TLS_KEY", certificates_.keyFile},
            {"QUILLMARK_CLAUDE_PATHS", hubData_ + "/no-logs"}};
  }

  // Runs `quillmark-lite token ...` on the hub's store; its standard output.
  std::string token(const std::vector<std::string>& args, int expectedExit = 0) {
    std::vector<std::string> all{"token"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = dir_.path() + "/token-out.txt";
    ManagerProcess command(all, hubEnvironment(), dir_.path() + "/token-err.txt", out);
    EXPECT_EQ(command.waitForExit(30s), expectedExit) << command.stderrText();
    return trimmed(readFile(out));
  }

  std::unique_ptr<ManagerProcess> startHub() {
    auto hub = std::make_unique<ManagerProcess>(std::vector<std::string>{"--headless"},
                                                hubEnvironment(), dir_.path() + "/hub-err.txt");
    auto client = hubClient();
    EXPECT_TRUE(waitUntil(
        [&] {
          const auto res = client->Get("/api/v1/health");
          return res && res->status == 200;
        },
        30s))
        << hub->stderrText();
    return hub;
  }

  [[nodiscard]] std::unique_ptr<httplib::Client> hubClient() const {
    auto client =
        std::make_unique<httplib::Client>("https://localhost:" + std::to_string(hubPort_));
    client->set_ca_cert_path(certificates_.caFile.c_str());
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(2s);
    return client;
  }

  [[nodiscard]] std::string hubAdminToken() const {
    return trimmed(readFile(hubData_ + "/admin-token"));
  }

  struct Agent {
    std::string id;
    std::string logs;
    std::string data;
    int port = 0;
    std::string token;
    std::unique_ptr<ManagerProcess> process;
  };

  void startAgent(Agent& agent) {
    agent.process = std::make_unique<ManagerProcess>(
        std::vector<std::string>{"--headless"},
        std::map<std::string, std::string>{
            {"QUILLMARK_DATA_DIR", agent.data},
            {"QUILLMARK_PORT", std::to_string(agent.port)},
            {"QUILLMARK_CLAUDE_PATHS", agent.logs},
            {"QUILLMARK_COLLECTOR_INTERVAL_MS", "200"},
            {"QUILLMARK_AGENT_ID", agent.id},
            {"QUILLMARK_HUB_URL", "https://localhost:" + std::to_string(hubPort_)},
            {"QUILLMARK_HUB_TOKEN", agent.token},
            {"QUILLMARK_HUB_CA", certificates_.caFile}},
        agent.data + "-err.txt");
  }

  // What an agent's own manager shows, once it answers.
  std::optional<std::array<double, 5>> agentFigures(const Agent& agent) {
    httplib::Client client("127.0.0.1", agent.port);
    client.set_connection_timeout(1s);
    return figures(client, trimmed(readFile(agent.data + "/admin-token")));
  }

  std::int64_t storedEvents(const std::string& location) {
    std::int64_t n = -1;
    const auto db = manager::store::Database::openReadOnly(location);
    db->read([&](manager::sql::Connection& c) {
      n = c.execAndGet("SELECT COUNT(*) FROM events").getInt64();
    });
    return n;
  }

  // Whether the hub's figures are the sum of the agents' own.
  bool hubIsTheSum(const std::array<Agent, 2>& agents) {
    std::array<double, 5> sum{};
    for (const Agent& agent : agents) {
      const auto own = agentFigures(agent);
      if (!own || (*own)[0] == 0) {
        return false;
      }
      for (std::size_t i = 0; i < sum.size(); ++i) {
        sum[i] += (*own)[i];
      }
    }
    auto client = hubClient();
    return figures(*client, hubAdminToken()) == sum;
  }

  manager_test::TempDir dir_;
  test_support::TestCertificates certificates_;
  std::string hubData_;
  std::string hubUrl_;
  int hubPort_ = 0;
};

TEST_F(TeamModeTest, AgentsPushOverTlsAndNothingIsLostWhileTheHubIsDown) {
  std::array<Agent, 2> agents;
  for (int a = 0; a < 2; ++a) {
    Agent& agent = agents[static_cast<std::size_t>(a)];
    agent.id = a == 0 ? "agent-e2e-alice" : "agent-e2e-bob";
    agent.logs = dir_.path() + "/logs" + std::to_string(a);
    agent.data = dir_.path() + "/agent" + std::to_string(a);
    agent.port = manager_test::freePort();
    manager_test::writeClaudeSessions(agent.logs, a, 3, 20);
    agent.token = token({"create", "--agent", a == 0 ? "alice" : "bob"});
    ASSERT_EQ(agent.token.find('\n'), std::string::npos) << "one line: the token alone";
    ASSERT_FALSE(agent.token.empty());
  }
  auto hub = startHub();
  for (Agent& agent : agents) {
    startAgent(agent);
  }
  ASSERT_TRUE(waitUntil([&] { return hubIsTheSum(agents); }, kCatchUp))
      << agents[0].process->stderrText() << agents[1].process->stderrText() << hub->stderrText();

  // Both machines are listed, with their heartbeats and their tokens' names.
  auto client = hubClient();
  const auto listed =
      client->Get("/api/v1/agents", {{"Authorization", "Bearer " + hubAdminToken()}});
  ASSERT_TRUE(listed && listed->status == 200);
  std::map<std::string, std::string> names;
  for (const Json& agent : Json::parse(listed->body)) {
    EXPECT_FALSE(agent["last_heartbeat_at"].is_null()) << agent.dump();
    names[agent["id"].get<std::string>()] = agent["name"].get<std::string>();
  }
  // (The hub's own collectors list its machine as well.)
  EXPECT_EQ(names["agent-e2e-alice"], "alice");
  EXPECT_EQ(names["agent-e2e-bob"], "bob");
  // Each machine's share, by the agent filter the application's chip sets.
  for (Agent& agent : agents) {
    const auto res = client->Get("/api/v1/dashboard?agentId=" + agent.id,
                                 {{"Authorization", "Bearer " + hubAdminToken()}});
    ASSERT_TRUE(res && res->status == 200);
    EXPECT_EQ(Json::parse(res->body)["taskCount"], 3) << agent.id;
  }

  // An agent token pushes; it reads nothing.
  for (const char* path : {"/api/v1/dashboard", "/api/v1/tasks", "/api/v1/agents"}) {
    const auto res = client->Get(path, {{"Authorization", "Bearer " + agents[0].token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << path;
  }

  // The hub goes down; the machines go on working; it comes back.
  hub->signal(SIGTERM);
  ASSERT_EQ(hub->waitForExit(15s), 0) << hub->stderrText();
  for (int a = 0; a < 2; ++a) {
    Agent& agent = agents[static_cast<std::size_t>(a)];
    manager_test::writeClaudeSessions(agent.logs, 10 + a, 2, 20);
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto own = agentFigures(agent);
          return own && (*own)[0] == 5;
        },
        30s));
  }
  std::this_thread::sleep_for(3s); // a few failed attempts, backing off
  hub = startHub();
  ASSERT_TRUE(waitUntil([&] { return hubIsTheSum(agents); }, kCatchUp))
      << agents[0].process->stderrText() << agents[1].process->stderrText();
  // Nothing twice: every stored event is there once.
  EXPECT_EQ(storedEvents(hubUrl_), storedEvents(agents[0].data + "/quillmark-lite.db") +
                                       storedEvents(agents[1].data + "/quillmark-lite.db"));

  // A revoked token is refused at once; its agent keeps what it collects.
  token({"revoke", "--agent", "alice"});
  const auto refused =
      client->Post("/api/v1/agents/heartbeat", {{"Authorization", "Bearer " + agents[0].token}},
                   "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  manager_test::writeClaudeSessions(agents[0].logs, 20, 1, 10);
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto own = agentFigures(agents[0]);
        return own && (*own)[0] == 6;
      },
      30s));
  std::this_thread::sleep_for(2s);
  const auto alice = client->Get("/api/v1/dashboard?agentId=agent-e2e-alice",
                                 {{"Authorization", "Bearer " + hubAdminToken()}});
  ASSERT_TRUE(alice && alice->status == 200);
  EXPECT_EQ(Json::parse(alice->body)["taskCount"], 5);
  EXPECT_NE(agents[0].process->stderrText().find("refused"), std::string::npos);
  EXPECT_EQ(agents[0].process->stderrText().find(agents[0].token), std::string::npos)
      << "the token is never logged";
}

// A hub whose store is put back to an earlier copy (a backup restored) holds
// less than its agents have pushed: at their next push it answers with the
// position it holds, and they send again from there until it holds it all.
TEST_F(TeamModeTest, AHubRestoredFromAnEarlierCopyIsSentWhatItLost) {
  std::array<Agent, 2> agents;
  for (int a = 0; a < 2; ++a) {
    Agent& agent = agents[static_cast<std::size_t>(a)];
    agent.id = a == 0 ? "agent-restore-carol" : "agent-restore-dan";
    agent.logs = dir_.path() + "/logs" + std::to_string(a);
    agent.data = dir_.path() + "/agent" + std::to_string(a);
    agent.port = manager_test::freePort();
    manager_test::writeClaudeSessions(agent.logs, a, 2, 20);
    agent.token = token({"create", "--agent", a == 0 ? "carol" : "dan"});
  }
  const std::string server = hubUrl_.substr(0, hubUrl_.rfind('/'));
  const std::string database = hubUrl_.substr(hubUrl_.rfind('/') + 1);
  const std::string backup = database + "_backup";
  const auto stopHub = [&](std::unique_ptr<ManagerProcess>& hub) {
    hub->signal(SIGTERM);
    ASSERT_EQ(hub->waitForExit(15s), 0) << hub->stderrText();
    hub.reset();
  };
  const auto allOnTheHub = [&] {
    return hubIsTheSum(agents) &&
           storedEvents(hubUrl_) == storedEvents(agents[0].data + "/quillmark-lite.db") +
                                        storedEvents(agents[1].data + "/quillmark-lite.db");
  };

  auto hub = startHub();
  for (Agent& agent : agents) {
    startAgent(agent);
  }
  ASSERT_TRUE(waitUntil(allOnTheHub, kCatchUp))
      << agents[0].process->stderrText() << agents[1].process->stderrText() << hub->stderrText();

  // A backup of the hub's store, then more work pushed after it.
  stopHub(hub);
  manager::sql::PostgresConnection(server + "/postgres")
      .exec("CREATE DATABASE " + backup + " TEMPLATE " + database);
  hub = startHub();
  std::array<std::int64_t, 2> backedUp{};
  for (std::size_t a = 0; a < 2; ++a) {
    backedUp[a] = storedEvents(agents[a].data + "/quillmark-lite.db");
    manager_test::writeClaudeSessions(agents[a].logs, 10 + static_cast<int>(a), 2, 20);
  }
  // Not before each agent read its new sessions: until then hub and agents
  // agree on what they held already, and the hub would lose nothing.
  const auto bothReadMore = [&] {
    for (std::size_t a = 0; a < 2; ++a) {
      if (storedEvents(agents[a].data + "/quillmark-lite.db") <= backedUp[a]) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(waitUntil([&] { return bothReadMore() && allOnTheHub(); }, kCatchUp))
      << agents[0].process->stderrText() << agents[1].process->stderrText();

  // The backup is restored: the sessions pushed after it are gone from the hub.
  stopHub(hub);
  {
    manager::sql::PostgresConnection admin(server + "/postgres");
    admin.exec("DROP DATABASE " + database);
    admin.exec("CREATE DATABASE " + database + " TEMPLATE " + backup);
  }
  hub = startHub();
  ASSERT_FALSE(hubIsTheSum(agents));
  // The machines go on working; their next pushes bring the hub up to them.
  for (int a = 0; a < 2; ++a) {
    manager_test::writeClaudeSessions(agents[static_cast<std::size_t>(a)].logs, 20 + a, 1, 10);
  }
  ASSERT_TRUE(waitUntil(allOnTheHub, kCatchUp))
      << agents[0].process->stderrText() << agents[1].process->stderrText() << hub->stderrText();
  for (const Agent& agent : agents) {
    EXPECT_NE(agent.process->stderrText().find("sending again from where it stands"),
              std::string::npos)
        << agent.process->stderrText();
  }
  stopHub(hub);
}

} // namespace
