// The collector service as the API reports it: status, health, the local
// agent, and the polling thread.

#include "collector_harness.h"
#include "manager/collectors/collector_catalog.h"
#include "manager/collectors/local_agent.h"
#include "manager/http/api_server.h"
#include "manager/security/admin_token.h"
#include "manager/store/agent_reader.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace {

using manager_test::CollectorHarness;
using Json = nlohmann::json;

// The API over the harness's store, with its collectors.
class ApiWithCollectors {
public:
  explicit ApiWithCollectors(CollectorHarness& h)
      : token_(manager::security::AdminToken::loadOrCreate(dir_.path())),
        server_(h.db(), token_, settings_, &h.service()) {
    port_ = server_.bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_.run(); });
    while (!server_.isRunning()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~ApiWithCollectors() {
    server_.stop();
    thread_.join();
  }
  Json get(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    client.set_bearer_token_auth(token_.secret());
    const auto res = client.Get(path);
    EXPECT_TRUE(res && res->status == 200) << path;
    return res ? Json::parse(res->body) : Json();
  }

private:
  manager_test::TempDir dir_;
  manager::config::Settings settings_;
  manager::security::AdminToken token_;
  manager::http::ApiServer server_;
  int port_ = -1;
  std::thread thread_;
};

TEST(CollectorService, StatusAndHealthTellTheTruth) {
  CollectorHarness h("CLAUDE_CODE", "claude");
  ApiWithCollectors api(h);
  Json status = api.get("/api/v1/collectors");
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["enabled"], false);
  EXPECT_TRUE(status["lastPollAt"].is_null());
  EXPECT_EQ(api.get("/api/v1/health")["collectors"], false);

  h.service().start();
  // The first poll runs at once on the collector thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (api.get("/api/v1/collectors")["lastPollAt"].is_null() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  status = api.get("/api/v1/collectors");
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["collectors"], Json::array({"CLAUDE_CODE"}));
  EXPECT_TRUE(status["lastPollAt"].is_string());
  EXPECT_TRUE(status["lastFlushAt"].is_string());
  EXPECT_TRUE(status["lastError"].is_null());
  EXPECT_EQ(api.get("/api/v1/health")["collectors"], true);
  EXPECT_EQ(api.get("/api/v1/health")["collectorsHealthy"], true);
  EXPECT_EQ(status["healthy"], true);
  EXPECT_TRUE(status["stalledSince"].is_null());

  // The machine registered itself, and its tasks name it.
  const Json agents = api.get("/api/v1/agents");
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0]["id"], status["agentId"]);
  EXPECT_EQ(agents[0]["installed_collectors"], "CLAUDE_CODE");
  EXPECT_TRUE(agents[0]["last_heartbeat_at"].is_string());
  const Json tasks = api.get("/api/v1/tasks");
  ASSERT_EQ(tasks["totalCount"], 2);
  EXPECT_EQ(tasks["items"][0]["agent_id"], status["agentId"]);

  h.service().stop();
  EXPECT_EQ(api.get("/api/v1/collectors")["running"], false);
  EXPECT_EQ(api.get("/api/v1/health")["collectors"], false);
}

// A poll that stops moving (here held in its progress report) makes the
// collectors unhealthy once it has shown no sign of life for long; the
// server itself still answers.
TEST(CollectorService, APollStuckForLongIsReportedAsNotHealthy) {
  CollectorHarness h("CLAUDE_CODE", "claude");
  h.restart([](manager::collectors::CollectorService::Options& o) {
    o.stalledAfter = std::chrono::seconds(2);
  });
  ApiWithCollectors api(h);
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true; // the polling thread's own
  h.service().setProgressListener([&](const manager::collectors::IngestProgress&) {
    if (std::exchange(first, false)) {
      entered.set_value();
      released.wait();
    }
  });
  h.service().start();
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  Json health = api.get("/api/v1/health");
  EXPECT_EQ(health["collectorsHealthy"], true); // stuck, but not for long yet
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  health = api.get("/api/v1/health");
  EXPECT_EQ(health["status"], "ok");
  EXPECT_EQ(health["collectors"], true);
  EXPECT_EQ(health["collectorsHealthy"], false);
  Json status = api.get("/api/v1/collectors");
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["healthy"], false);
  EXPECT_TRUE(status["stalledSince"].is_string());
  EXPECT_TRUE(status["lastPollAt"].is_null());

  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (api.get("/api/v1/collectors")["lastPollAt"].is_null() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  status = api.get("/api/v1/collectors");
  EXPECT_EQ(status["healthy"], true);
  EXPECT_TRUE(status["stalledSince"].is_null());
  EXPECT_EQ(api.get("/api/v1/health")["collectorsHealthy"], true);
  h.service().stop();
  EXPECT_EQ(api.get("/api/v1/health")["collectorsHealthy"], false);
}

TEST(CollectorService, TheAgentIdIsStableAndHidesTheMachineId) {
  using manager::collectors::LocalAgent;
  const std::string id = LocalAgent::idFor("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(id, LocalAgent::idFor("0123456789abcdef0123456789abcdef"));
  EXPECT_NE(id, LocalAgent::idFor("0123456789abcdef0123456789abcdee"));
  EXPECT_EQ(id.size(), 6u + 16u);
  EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);
  const auto agent = LocalAgent::describe({"CLAUDE_CODE", "AIDER"}, 1000);
  EXPECT_EQ(agent.name, *agent.osUsername + "@" + *agent.hostname);
  EXPECT_EQ(agent.installedCollectors, "CLAUDE_CODE,AIDER");
}

TEST(CollectorCatalog, VariablesOverrideTheDefaultFolders) {
  using manager::collectors::CollectorCatalog;
  const auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") {
      return "/home/u";
    }
    return std::nullopt;
  };
  std::vector<manager::config::WatchPaths> env{{"CLAUDE_CODE", "QUILLMARK_CLAUDE_PATHS", {}},
                                               {"CURSOR", "QUILLMARK_CURSOR_PATHS", {"/x", "/y"}},
                                               {"AIDER", "QUILLMARK_AIDER_PATHS", {}}};
  const auto resolved = CollectorCatalog::resolve(env, lookup);
  EXPECT_EQ(resolved[0].folders, (std::vector<std::string>{"/home/u/.claude/projects",
                                                           "/home/u/.config/claude/projects"}));
  EXPECT_EQ(resolved[1].folders, (std::vector<std::string>{"/x", "/y"}));
  EXPECT_TRUE(resolved[2].folders.empty());
}

} // namespace
