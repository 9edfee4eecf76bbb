// /mcp and /api/v1/mcp/config on the real HTTP server: the token, the checks
// against DNS rebinding, sessions, the protocol version header, and the
// answers, which must be the HTTP API's figures.

#include "manager/util/executable_path.h"
#include "manager/util/timestamps.h"
#include "mcp_fixture.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;

struct Reply {
  int status = -1;
  std::string body;
  std::string sessionId;
  std::string contentType;
  [[nodiscard]] Json json() const { return Json::parse(body); }
};

class McpHttpTest : public testing::Test {
protected:
  McpHttpTest() { manager_test::seedMcpFixture(server_.db(), manager::util::Timestamps::nowMs()); }

  Reply post(const Json& message, httplib::Headers headers = {}, bool withToken = true,
             const std::string& contentType = "application/json") {
    return postText(message.dump(), std::move(headers), withToken, contentType);
  }

  Reply postText(const std::string& body, httplib::Headers headers = {}, bool withToken = true,
                 const std::string& contentType = "application/json") {
    auto client = server_.client(withToken);
    if (!sessionId_.empty() && headers.find("Mcp-Session-Id") == headers.end()) {
      headers.emplace("Mcp-Session-Id", sessionId_);
    }
    headers.emplace("Accept", "application/json, text/event-stream");
    return toReply(client->Post("/mcp", headers, body, contentType));
  }

  static Reply toReply(const httplib::Result& result) {
    Reply reply;
    if (result) {
      reply.status = result->status;
      reply.body = result->body;
      reply.sessionId = result->get_header_value("Mcp-Session-Id");
      reply.contentType = result->get_header_value("Content-Type");
    }
    return reply;
  }

  void initialize() {
    const Reply reply = post(Json{{"jsonrpc", "2.0"},
                                  {"id", 1},
                                  {"method", "initialize"},
                                  {"params",
                                   {{"protocolVersion", "2025-11-25"},
                                    {"capabilities", Json::object()},
                                    {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_EQ(reply.sessionId.size(), 32u);
    sessionId_ = reply.sessionId;
    EXPECT_EQ(post(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}).status, 202);
  }

  Json call(const std::string& tool, const Json& arguments) {
    const Reply reply = post(Json{{"jsonrpc", "2.0"},
                                  {"id", 7},
                                  {"method", "tools/call"},
                                  {"params", {{"name", tool}, {"arguments", arguments}}}},
                             {{"MCP-Protocol-Version", "2025-11-25"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json()["result"]["structuredContent"];
  }

  Json api(const std::string& path) {
    auto result = server_.client()->Get(path);
    EXPECT_TRUE(result && result->status == 200) << path;
    return result ? Json::parse(result->body) : Json();
  }

  manager_test::RunningServer server_;
  std::string sessionId_;
};

TEST_F(McpHttpTest, RefusesForeignHostsAndOriginsBeforeAnythingElse) {
  const Json ping{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}};
  const std::string port = std::to_string(server_.port());
  struct Case {
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases{
      {{}, 200},
      {{{"Host", "localhost:" + port}}, 200},
      {{{"Host", "LOCALHOST:" + port}, {"Origin", "http://127.0.0.1:" + port}}, 200},
      {{{"Origin", "http://localhost:5173"}}, 200},
      {{{"Host", "[::1]:" + port}}, 200},
      {{{"Host", "evil.example:" + port}}, 403},
      {{{"Host", "127.0.0.1.evil.example"}}, 403},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "https://localhost.evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "file://"}}, 403},
      // User-info in the authority, which no browser sends: what comes before
      // the "@" is not the host, whatever it looks like.
      {{{"Host", "user@127.0.0.1:" + port}}, 403},
      {{{"Host", "localhost:secret@127.0.0.1:" + port}}, 403},
      {{{"Host", "127.0.0.1:" + port + "@evil.example"}}, 403},
      {{{"Host", "[::1]:" + port + "@evil.example"}}, 403},
      {{{"Host", "localhost:" + port + "x"}}, 403},
      {{{"Origin", "http://localhost:1@evil.example"}}, 403},
      {{{"Origin", "http://user@localhost:5173"}}, 403},
  };
  for (const Case& c : cases) {
    auto client = server_.client(true);
    auto headers = c.headers;
    auto result = client->Post("/mcp", headers, ping.dump(), "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << (c.headers.empty() ? "" : c.headers.begin()->second);
    if (c.status == 403) {
      EXPECT_EQ(Json::parse(result->body)["error"]["code"], -32600);
    }
    // A foreign request is refused even without the token: 403 before 401.
    auto anonymous = server_.client(false)->Post("/mcp", headers, ping.dump(), "application/json");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, c.status == 403 ? 403 : 401);
  }
}

TEST_F(McpHttpTest, NeedsTheTokenAndJsonAndAKnownVersion) {
  const Json ping{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}};
  EXPECT_EQ(post(ping, {}, false).status, 401);
  EXPECT_EQ(post(ping, {}, true, "text/plain").status, 415);
  EXPECT_EQ(post(ping, {{"MCP-Protocol-Version", "1900-01-01"}}).status, 400);
  EXPECT_EQ(post(ping, {{"MCP-Protocol-Version", "2025-03-26"}}).status, 200);
  const Reply parse = postText("{oops");
  EXPECT_EQ(parse.status, 400);
  EXPECT_EQ(parse.json()["error"]["code"], -32700);
  // 10 MB: refused before it is read, still as a JSON-RPC error.
  const Reply huge = postText(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" +
                              std::string(10u << 20, 'a') + "\"}}");
  EXPECT_EQ(huge.status, 413);
  EXPECT_EQ(huge.json()["error"]["code"], -32600);
  EXPECT_EQ(post(ping).status, 200);
  auto get = server_.client()->Get("/mcp");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
}

TEST_F(McpHttpTest, KeepsSessionsFromInitializeToDelete) {
  const Json list{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}};
  const Reply before = post(list);
  EXPECT_EQ(before.status, 400);
  EXPECT_EQ(before.json()["error"]["code"], -32600);
  EXPECT_EQ(post(list, {{"Mcp-Session-Id", "0123456789abcdef0123456789abcdef"}}).status, 404);

  initialize();
  const Reply tools = post(list);
  EXPECT_EQ(tools.status, 200);
  EXPECT_EQ(tools.contentType, "application/json");
  EXPECT_EQ(tools.json()["result"]["tools"].size(), 5u);
  const Reply unknown = post(Json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "prompts/list"}});
  EXPECT_EQ(unknown.json()["error"]["code"], -32601);

  httplib::Headers headers{{"Mcp-Session-Id", sessionId_}};
  auto ended = server_.client()->Delete("/mcp", headers);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 204);
  EXPECT_EQ(post(list).status, 404);
}

TEST_F(McpHttpTest, AnswersWithTheHttpApisFigures) {
  initialize();
  for (const char* range : {"24h", "7d", "all"}) {
    const Json tool = call("get_dashboard", Json{{"range", range}});
    const std::string query =
        tool["from"].is_string() ? "?from=" + tool["from"].get<std::string>() : "";
    const Json dashboard = api("/api/v1/dashboard" + query);
    for (const char* key :
         {"taskCount", "completedCount", "abandonedCount", "totalRetries", "inputTokens",
          "outputTokens", "estimatedCostUsd", "byModel", "byTool", "topRetryTasks"}) {
      EXPECT_EQ(tool["dashboard"][key], dashboard[key]) << range << ' ' << key;
    }
    const Json tasks = call("list_tasks", Json{{"range", range}, {"pageSize", 100}});
    const Json apiTasks = api("/api/v1/tasks" + query + (query.empty() ? "?" : "&") + "size=100");
    EXPECT_EQ(tasks["items"], apiTasks["items"]) << range;
    EXPECT_EQ(tasks["totalCount"], apiTasks["totalCount"]) << range;
  }
  Json task = call("get_task", Json{{"taskId", "CLAUDE_CODE:one"}});
  task.erase("timelineTotal");
  EXPECT_EQ(task, api("/api/v1/tasks/CLAUDE_CODE%3Aone"));
}

TEST_F(McpHttpTest, SurvivesAClientThatLeavesMidRequest) {
  initialize();
  const std::string body =
      Json{{"jsonrpc", "2.0"},
           {"id", 5},
           {"method", "tools/call"},
           {"params", {{"name", "get_dashboard"}, {"arguments", {{"range", "all"}}}}}}
          .dump();
  // Twice: once gone before the body arrived, once before the answer is read.
  for (const std::size_t sent : {body.size() / 2, body.size()}) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(server_.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string head =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + server_.token() +
        "\r\nMcp-Session-Id: " + sessionId_ +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body.substr(0, sent);
    ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    close(fd);
  }
  const Reply after = post(Json{{"jsonrpc", "2.0"}, {"id", 6}, {"method", "ping"}});
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.json()["id"], 6);
}

TEST_F(McpHttpTest, ConfigNamesThisExecutableAndTheStore) {
  const Json config = api("/api/v1/mcp/config");
  const std::string exe = manager::util::ExecutablePath::current();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(config["transport"], "stdio");
  EXPECT_EQ(config["command"], exe);
  // The test's data directory is not the installed one, so the command names it.
  EXPECT_EQ(config["args"], Json::array({"mcp", "--data-dir", server_.dataDir()}));
  EXPECT_EQ(config["endpointHint"], "http://127.0.0.1:18081/mcp");
  const Json snippet = Json::parse(config["configJson"].get<std::string>());
  EXPECT_EQ(snippet["mcpServers"]["quillmark-lite"]["command"], exe);
  EXPECT_EQ(snippet["mcpServers"]["quillmark-lite"]["args"], config["args"]);
  // Pretty-printed for pasting.
  EXPECT_NE(config["configJson"].get<std::string>().find("\n  \"mcpServers\""), std::string::npos);
  auto anonymous = server_.client(false)->Get("/api/v1/mcp/config");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
}

} // namespace
