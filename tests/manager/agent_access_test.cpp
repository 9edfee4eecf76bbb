// Who may reach what over HTTP: the admin token everything, an agent token
// only the hub's agent paths, on the real server.
#include "manager/http/access_guard.h"
#include "manager/security/agent_tokens.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using manager::http::AccessGuard;
using manager::security::AgentTokens;
using manager::security::Caller;

// A status of -1 means no HTTP response came back, which the EXPECT_GT check below catches.
struct Reply {
  int status = -1;
  std::string body;
};

// Adds a Bearer header only when a token is given; POST and PUT send an empty JSON object, and any
// other method is sent as GET.
Reply send(const manager_test::RunningServer& server, const std::string& method,
           const std::string& path, const std::optional<std::string>& token) {
  auto client = server.client(false);
  httplib::Headers headers;
  if (token) {
    headers.emplace("Authorization", "Bearer " + *token);
  }
  const httplib::Result result =
      method == "POST"  ? client->Post(path, headers, "{}", "application/json")
      : method == "PUT" ? client->Put(path, headers, "{}", "application/json")
                        : client->Get(path, headers);
  return result ? Reply{result->status, result->body} : Reply{};
}

class AgentAccessTest : public testing::Test {
protected:
  // server_ is declared before agent_, so it is built before this initializer uses its database to
  // issue an agent token named ada.
  AgentAccessTest()
      : agent_(AgentTokens(server_.db()).create("ada", manager::util::Timestamps::nowMs())) {}

  manager_test::RunningServer server_;
  manager::security::IssuedToken agent_;
};

TEST_F(AgentAccessTest, AnAgentTokenReachesOnlyTheAgentPaths) {
  // Includes an unknown route and near misses of the agent paths; all get the same 403, so the
  // refusal comes before any route lookup.
  const std::vector<std::pair<std::string, std::string>> readerRoutes{
      {"GET", "/api/v1/dashboard"},       {"GET", "/api/v1/tasks"},
      {"GET", "/api/v1/tasks/some-task"}, {"GET", "/api/v1/export/tasks"},
      {"GET", "/api/v1/export/events"},   {"GET", "/api/v1/agents"},
      {"GET", "/api/v1/collectors"},      {"PUT", "/api/v1/collectors/config"},
      {"GET", "/api/v1/mcp/config"},      {"POST", "/mcp"},
      {"GET", "/api/v1/no-such-route"},   {"POST", "/api/v1/agents/register/"},
      {"POST", "/api/v1/agents"},         {"GET", "/api/v1"},
  };
  for (const auto& [method, path] : readerRoutes) {
    const Reply reply = send(server_, method, path, agent_.token);
    EXPECT_EQ(reply.status, 403) << method << ' ' << path;
    // Parsing with no callback and exceptions off turns a non-JSON body into a discarded value,
    // which the is_object check then reports.
    const auto body = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << path << ": " << reply.body;
    EXPECT_EQ(body["error"], "forbidden: an agent token may only register, heartbeat and push");
  }
  // Past the check: what the agent routes then answer is theirs to say.
  for (const char* path :
       {"/api/v1/agents/register", "/api/v1/agents/heartbeat", "/api/v1/ingest"}) {
    // Only checks that a response came back and was not refused for its token.
    const int status = send(server_, "POST", path, agent_.token).status;
    EXPECT_NE(status, 401) << path;
    EXPECT_NE(status, 403) << path;
    EXPECT_GT(status, 0) << path;
  }
}

TEST_F(AgentAccessTest, TheAdminReadsNoTokenIsRefusedAndHealthStaysOpen) {
  EXPECT_EQ(send(server_, "GET", "/api/v1/dashboard", server_.token()).status, 200);
  EXPECT_EQ(send(server_, "GET", "/api/v1/export/tasks", server_.token()).status, 200);
  // The admin token passes the check; the agent routes then refuse it, since
  // an agent's writes are always its own.
  for (const char* path : {"/api/v1/agents/register", "/api/v1/ingest"}) {
    EXPECT_EQ(send(server_, "POST", path, server_.token()).status, 403) << path;
  }
  for (const char* path : {"/api/v1/dashboard", "/api/v1/agents/register", "/api/v1/ingest"}) {
    // Without a header, or with an unknown token of the agent shape, each path here gets 401,
    // agent paths included.
    EXPECT_EQ(send(server_, "GET", path, std::nullopt).status, 401) << path;
    EXPECT_EQ(send(server_, "GET", path, "qlt_" + std::string(64, '0')).status, 401) << path;
  }
  for (const auto& token : {std::optional<std::string>(), std::optional(agent_.token)}) {
    EXPECT_EQ(send(server_, "GET", "/api/v1/health", token).status, 200);
  }
}

TEST_F(AgentAccessTest, ARevokedTokenIsRefusedAtTheNextRequest) {
  ASSERT_EQ(send(server_, "GET", "/api/v1/dashboard", agent_.token).status, 403);
  ASSERT_NE(send(server_, "POST", "/api/v1/ingest", agent_.token).status, 401);
  // Revoking returns 1; afterwards the agent gets 401 even on the dashboard, where it got 403
  // before, so the token is checked on each request, while the admin is unaffected.
  ASSERT_EQ(AgentTokens(server_.db()).revoke(agent_.id, manager::util::Timestamps::nowMs()), 1);
  EXPECT_EQ(send(server_, "POST", "/api/v1/ingest", agent_.token).status, 401);
  EXPECT_EQ(send(server_, "GET", "/api/v1/dashboard", agent_.token).status, 401);
  EXPECT_EQ(send(server_, "GET", "/api/v1/dashboard", server_.token()).status, 200);
}

// The guard uses the server's database and the admin token loaded from the same data dir, so both
// kinds of token in the cases are known to it.
TEST_F(AgentAccessTest, IdentifiesTheCallerOfAnAuthorizationHeader) {
  const auto admin = manager::security::AdminToken::loadOrCreate(server_.dataDir());
  const AccessGuard guard(server_.db(), admin);
  struct Case {
    std::string header;
    std::optional<Caller::Role> role;
  };
  // The scheme is matched case-insensitively; anything but one space and the exact token with
  // nothing after it identifies no caller.
  const std::vector<Case> cases{
      {"Bearer " + server_.token(), Caller::Role::Admin},
      {"bEARER " + server_.token(), Caller::Role::Admin},
      {"Bearer " + agent_.token, Caller::Role::Agent},
      {"BEARER " + agent_.token, Caller::Role::Agent},
      {agent_.token, std::nullopt},
      {"Basic " + agent_.token, std::nullopt},
      {"Bearer  " + agent_.token, std::nullopt},
      {"Bearer " + agent_.token + " ", std::nullopt},
      {"Bearer", std::nullopt},
      {"Bearer ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Caller> caller = guard.identify(c.header);
    EXPECT_EQ(caller ? std::optional(caller->role) : std::nullopt, c.role)
        << '"' << c.header << '"';
    if (caller && caller->role == Caller::Role::Agent) {
      // An agent caller also carries its token id and the name it was created with.
      EXPECT_EQ(caller->tokenId, agent_.id);
      EXPECT_EQ(caller->agentName, "ada");
    }
  }
}

// isAgentPath matches the three paths exactly: no prefix, trailing slash, dot segments or case
// folding.
TEST(AccessGuardTest, NamesExactlyTheThreeAgentPaths) {
  const std::vector<std::pair<std::string, bool>> paths{
      {"/api/v1/agents/register", true},
      {"/api/v1/agents/heartbeat", true},
      {"/api/v1/ingest", true},
      {"/api/v1/agents", false},
      {"/api/v1/agents/register/", false},
      {"/api/v1/agents/registerx", false},
      {"/api/v1/ingest/", false},
      {"/api/v1/ingest/../dashboard", false},
      {"/API/V1/INGEST", false},
      {"/api/v1/dashboard", false},
      {"/mcp", false},
      {"", false},
  };
  for (const auto& [path, allowed] : paths) {
    EXPECT_EQ(AccessGuard::isAgentPath(path), allowed) << path;
  }
}

} // namespace
