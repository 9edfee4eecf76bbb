/*
 * Helpers for tests that push to a hub server running inside the test process. A test gets a token
 * from agentToken, which creates the token on the hub's store and then registers the agent over
 * HTTP. It then builds Forwarder options with forwarding, which pairs that token with the hub's
 * loopback port, and points them at a store from agentStore that already holds its agent row. task
 * and usage give entries in wire form, and count and dashboard read the results back. CapturedLog
 * collects log output for as long as it lives.
 */
#include "hub_push_fixture.h"

#include "manager/dashboard/dashboard_service.h"
#include "manager/security/agent_tokens.h"
#include "manager/sql/connection.h"
#include "manager/store/store_writer.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"

namespace manager_test {

httplib::Result HubPushFixture::post(const std::string& path, const std::string& token,
                                     const Json& body) {
  // The token is sent in a Bearer Authorization header and the body as dumped JSON text.
  auto client = hub_.client(false);
  return client->Post(path, {{"Authorization", "Bearer " + token}}, body.dump(),
                      "application/json");
}

std::string HubPushFixture::agentToken(const std::string& name, const std::string& id) {
  // The token is made directly in the hub's store, stamped with the current time, and only then
  // used over HTTP.
  const std::string token = manager::security::AgentTokens(hub_.db())
                                .create(name, manager::util::Timestamps::nowMs())
                                .token;
  const auto res = post("/api/v1/agents/register", token, Json{{"id", id}, {"name", name}});
  // A false result means no HTTP answer came back. A failed registration is recorded as a test
  // failure, but the token is still returned.
  EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
  return token;
}

std::unique_ptr<manager::store::Database> HubPushFixture::agentStore(const std::string& file,
                                                                     const std::string& id) {
  auto db = std::make_unique<manager::store::Database>(dir_.path() + "/" + file);
  manager::store::AgentRecord agent;
  agent.id = id;
  agent.name = id;
  agent.createdMs = kStartMs;
  manager::store::StoreWriter(*db).upsertAgent(agent);
  return db;
}

manager::hub::Forwarder::Options HubPushFixture::forwarding(const std::string& token,
                                                            const std::string& id) const {
  manager::hub::Forwarder::Options options;
  // Loopback plus the running hub's own port, so the forwarder reaches the in-process server.
  options.hubUrl = "http://127.0.0.1:" + std::to_string(hub_.port());
  options.token = token;
  options.agentId = id;
  return options;
}

HubPushFixture::Json HubPushFixture::task(const std::string& id) {
  // The task ends 60,000 ms after kStartMs, one minute later.
  return Json{{"id", id},          {"sourceTool", "CLAUDE_CODE"}, {"status", "COMPLETED"},
              {"title", "a task"}, {"startedMs", kStartMs},       {"endedMs", kStartMs + 60'000}};
}

HubPushFixture::Json HubPushFixture::usage(const std::string& taskId, const std::string& key,
                                           std::int64_t input) {
  // The request falls 1,000 ms after kStartMs with 200 output tokens; only the input count varies
  // per call.
  return Json{{"taskId", taskId},
              {"sourceKey", key},
              {"eventType", "TOKEN_USAGE"},
              {"occurredMs", kStartMs + 1000},
              {"model", "claude-sonnet-4-5"},
              {"inputTokens", input},
              {"outputTokens", 200}};
}

std::int64_t HubPushFixture::count(manager::store::Database& db, const std::string& sql) {
  std::int64_t n = 0;
  db.read([&](manager::sql::Connection& c) { n = c.execAndGet(sql).getInt64(); });
  return n;
}

HubPushFixture::Json HubPushFixture::dashboard(manager::store::Database& db,
                                               const std::optional<std::string>& agentId) {
  manager::dashboard::DashboardQuery query;
  // The current clock time, not a fixed instant.
  query.nowMs = manager::util::Timestamps::nowMs();
  query.agentId = agentId;
  return manager::dashboard::DashboardService(db).compute(query);
}

CapturedLog::CapturedLog() {
  // Logging must be un-quieted, or nothing would reach the buffer.
  manager::util::Logger::setQuiet(false);
  manager::util::Logger::divert(&lines_);
}

CapturedLog::~CapturedLog() {
  // This undoes the constructor in reverse order: the diversion stops first, then quiet mode
  // returns.
  manager::util::Logger::divert(nullptr);
  manager::util::Logger::setQuiet(true);
}

} // namespace manager_test
