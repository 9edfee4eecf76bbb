// The MCP session in-process over a real seeded store: the lifecycle, the
// JSON-RPC error codes, and every tool's figures, counted by hand from the
// fixture (mcp_fixture.h) and compared with the dashboard's own.

#include "manager/dashboard/dashboard_service.h"
#include "manager/mcp/mcp_session.h"
#include "manager/mcp/mcp_tools.h"
#include "manager/mcp/tool_catalog.h"
#include "manager/store/database.h"
#include "manager/util/timestamps.h"
#include "mcp_fixture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using Json = nlohmann::ordered_json;
using manager::mcp::McpSession;

class McpSessionTest : public testing::Test {
protected:
  McpSessionTest()
      : db_(manager_test::storeLocation(dir_.path() + "/store.db")), tools_(db_), session_(tools_) {
    manager_test::seedMcpFixture(db_, manager::util::Timestamps::nowMs());
  }

  Json request(const std::string& method, const Json& params = Json::object()) {
    const auto reply = session_.handle(
        Json{{"jsonrpc", "2.0"}, {"id", ++nextId_}, {"method", method}, {"params", params}});
    EXPECT_TRUE(reply.has_value()) << method;
    return reply.value_or(Json());
  }

  void initialize() {
    const Json reply =
        request("initialize", Json{{"protocolVersion", "2025-11-25"},
                                   {"capabilities", Json::object()},
                                   {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
  }

  // The structured answer of a successful call.
  Json call(const std::string& tool, const Json& arguments = Json::object()) {
    const Json reply = request("tools/call", Json{{"name", tool}, {"arguments", arguments}});
    EXPECT_TRUE(reply.contains("result")) << reply.dump();
    const Json& result = reply.value("result", Json::object());
    EXPECT_FALSE(result.value("isError", false)) << result.dump();
    EXPECT_EQ(result["content"][0]["type"], "text");
    EXPECT_FALSE(result["content"][0]["text"].get<std::string>().empty());
    return result.value("structuredContent", Json());
  }

  static int errorCode(const Json& reply) { return reply["error"]["code"].get<int>(); }

  manager_test::TempDir dir_;
  manager::store::Database db_;
  manager::mcp::McpTools tools_;
  McpSession session_;
  int nextId_ = 0;
};

TEST_F(McpSessionTest, NegotiatesTheProtocolVersion) {
  struct Case {
    Json requested;
    std::string agreed; // empty: -32602
  };
  const std::vector<Case> cases{{"2025-11-25", "2025-11-25"},
                                {"2025-06-18", "2025-06-18"},
                                {"2025-03-26", "2025-03-26"},
                                {"2024-11-05", "2025-11-25"},
                                {"someday", "2025-11-25"},
                                {42, ""},
                                {nullptr, ""}};
  for (const Case& c : cases) {
    McpSession session(tools_);
    Json params = Json{{"capabilities", Json::object()}};
    if (!c.requested.is_null()) {
      params["protocolVersion"] = c.requested;
    }
    const auto reply = session.handle(
        Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}});
    ASSERT_TRUE(reply.has_value());
    if (c.agreed.empty()) {
      EXPECT_EQ(errorCode(*reply), -32602) << c.requested.dump();
      EXPECT_FALSE(session.initialized());
    } else {
      EXPECT_EQ((*reply)["result"]["protocolVersion"], c.agreed) << c.requested.dump();
      EXPECT_EQ((*reply)["result"]["serverInfo"]["name"], "quillmark-lite");
      EXPECT_TRUE((*reply)["result"]["capabilities"].contains("tools"));
      EXPECT_EQ(session.protocolVersion(), c.agreed);
    }
  }
}

TEST_F(McpSessionTest, OnlyPingAndInitializeComeBeforeInitialize) {
  EXPECT_EQ(request("ping")["result"], Json::object());
  EXPECT_EQ(errorCode(request("tools/list")), -32600);
  EXPECT_EQ(errorCode(request("tools/call", Json{{"name", "get_dashboard"}})), -32600);
  initialize();
  EXPECT_TRUE(request("tools/list").contains("result"));
  EXPECT_EQ(errorCode(request("initialize", Json{{"protocolVersion", "2025-11-25"}})), -32600);
}

TEST_F(McpSessionTest, AnswersBadMessagesWithTheirErrorCodes) {
  initialize();
  struct Case {
    std::string text;
    int code;
    Json id;
  };
  const std::vector<Case> cases{
      {"{not json", -32700, nullptr},
      {"", -32700, nullptr},
      {std::string(100, '[') + std::string(100, ']'), -32700, nullptr},
      {"42", -32600, nullptr},
      {"[]", -32600, nullptr},
      {R"({"id":1,"method":"ping"})", -32600, 1},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", -32600, 1},
      {R"({"jsonrpc":"2.0","id":1,"method":7})", -32600, 1},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":"a","method":"resources/list"})", -32601, "a"},
      {R"({"jsonrpc":"2.0","id":2,"method":"ping","params":[1]})", -32602, 2},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{}})", -32602, 3},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"drop_tables"}})", -32602,
       4},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_tasks","arguments":[]}})",
       -32602, 5},
  };
  for (const Case& c : cases) {
    const auto reply = session_.handleText(c.text);
    ASSERT_TRUE(reply.has_value()) << c.text.substr(0, 60);
    EXPECT_EQ((*reply)["jsonrpc"], "2.0");
    EXPECT_EQ(errorCode(*reply), c.code) << c.text.substr(0, 60);
    EXPECT_EQ((*reply)["id"], c.id) << c.text.substr(0, 60);
  }
}

TEST_F(McpSessionTest, NotificationsAndResponsesGetNoAnswerAndBatchesAnswerEachRequest) {
  initialize();
  EXPECT_FALSE(session_.handleText(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  EXPECT_FALSE(session_.handleText(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"));
  EXPECT_FALSE(session_.handleText(R"({"jsonrpc":"2.0","id":9,"result":{}})"));
  const auto batch = session_.handleText(
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"},)"
      R"({"jsonrpc":"2.0","id":2,"method":"nope"}])");
  ASSERT_TRUE(batch.has_value());
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0]["id"], 1);
  EXPECT_EQ((*batch)[1]["error"]["code"], -32601);
}

TEST_F(McpSessionTest, ListsFiveReadOnlyToolsWithSchemas) {
  initialize();
  const Json tools = request("tools/list")["result"]["tools"];
  std::set<std::string> names;
  for (const Json& tool : tools) {
    names.insert(tool["name"].get<std::string>());
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    EXPECT_EQ(tool["outputSchema"]["type"], "object");
    EXPECT_FALSE(tool["outputSchema"]["required"].empty());
    EXPECT_TRUE(tool["annotations"]["readOnlyHint"].get<bool>());
    EXPECT_GT(tool["description"].get<std::string>().size(), 40u);
  }
  EXPECT_EQ(names, (std::set<std::string>{"get_dashboard", "list_tasks", "get_task",
                                          "retry_hotspots", "cost_report"}));
}

TEST_F(McpSessionTest, RejectsArgumentsThatDoNotFitTheSchema) {
  initialize();
  struct Case {
    const char* tool;
    Json arguments;
  };
  const std::vector<Case> cases{
      {"get_dashboard", Json{{"range", "1y"}}},
      {"get_dashboard", Json{{"range", 7}}},
      {"get_dashboard", Json{{"sourceTool", true}}},
      {"get_dashboard", Json{{"unknown", 1}}},
      {"list_tasks", Json{{"page", -1}}},
      {"list_tasks", Json{{"page", "0"}}},
      {"list_tasks", Json{{"pageSize", 0}}},
      {"list_tasks", Json{{"pageSize", 101}}},
      {"list_tasks", Json{{"pageSize", 2.5}}},
      {"list_tasks", Json{{"page", 1e300}}},
      {"list_tasks", Json{{"status", "DONE"}}},
      {"list_tasks", Json{{"query", std::string(201, 'x')}}},
      {"get_task", Json::object()},
      {"get_task", Json{{"taskId", 12}}},
      {"get_task", Json{{"taskId", "CURSOR:two"}, {"maxEvents", 0}}},
      {"retry_hotspots", Json{{"limit", 51}}},
      {"cost_report", Json{{"model", Json::array()}}},
  };
  for (const Case& c : cases) {
    const Json reply = request("tools/call", Json{{"name", c.tool}, {"arguments", c.arguments}});
    ASSERT_TRUE(reply.contains("error")) << c.tool << ' ' << c.arguments.dump();
    EXPECT_EQ(errorCode(reply), -32602) << c.tool << ' ' << c.arguments.dump();
  }
}

TEST_F(McpSessionTest, DashboardIsTheDashboardOfTheRange) {
  initialize();
  struct Case {
    const char* range;
    std::int64_t tasks;
    std::int64_t inputTokens;
  };
  for (const Case& c : std::vector<Case>{{"24h", 2, 3600}, {"7d", 3, 4100}, {"all", 4, 4199}}) {
    const Json s = call("get_dashboard", Json{{"range", c.range}});
    EXPECT_EQ(s["range"], c.range);
    EXPECT_EQ(s["from"].is_null(), std::string(c.range) == "all");
    EXPECT_EQ(s["dashboard"]["taskCount"], c.tasks) << c.range;
    EXPECT_EQ(s["dashboard"]["inputTokens"], c.inputTokens) << c.range;
  }
  const Json cursor = call("get_dashboard", Json{{"range", "7d"}, {"sourceTool", "CURSOR"}});
  EXPECT_EQ(cursor["dashboard"]["taskCount"], 1);
  EXPECT_EQ(cursor["dashboard"]["totalRetries"], 4);
}

TEST_F(McpSessionTest, ListsTasksByFiltersStatusAndTitleText) {
  initialize();
  struct Case {
    Json arguments;
    std::vector<std::string> ids;
    std::int64_t total;
  };
  const std::vector<Case> cases{
      {Json::object(), {"CLAUDE_CODE:one", "CURSOR:two", "CLAUDE_CODE:three"}, 3},
      {Json{{"range", "24h"}}, {"CLAUDE_CODE:one", "CURSOR:two"}, 2},
      {Json{{"range", "all"}, {"sourceTool", "AIDER"}}, {"AIDER:old"}, 1},
      {Json{{"status", "ABANDONED"}}, {"CURSOR:two"}, 1},
      {Json{{"agentId", "agent-1"}, {"model", "gpt-4o"}}, {"CURSOR:two"}, 1},
      // LIKE's wildcards are plain characters: "50%" is not "50…", "a_b" is not "a-b".
      {Json{{"query", "50%"}}, {"CLAUDE_CODE:one"}, 1},
      {Json{{"query", "a_b"}}, {"CLAUDE_CODE:three"}, 1},
      {Json{{"query", "ADD LOGIN"}}, {"CURSOR:two"}, 1},
      {Json{{"query", "' OR 1=1 --"}}, {}, 0},
      {Json{{"pageSize", 2}, {"page", 1}}, {"CLAUDE_CODE:three"}, 3},
  };
  for (const Case& c : cases) {
    const Json s = call("list_tasks", c.arguments);
    std::vector<std::string> ids;
    for (const Json& item : s["items"]) {
      ids.push_back(item["id"].get<std::string>());
    }
    EXPECT_EQ(ids, c.ids) << c.arguments.dump();
    EXPECT_EQ(s["totalCount"], c.total) << c.arguments.dump();
  }
}

TEST_F(McpSessionTest, GetsOneTaskWithItsTimelineOrSaysItIsUnknown) {
  initialize();
  const Json one = call("get_task", Json{{"taskId", "CLAUDE_CODE:one"}});
  EXPECT_EQ(one["retry_count"], 4);
  EXPECT_EQ(one["timelineTotal"], 7);
  ASSERT_EQ(one["timeline"].size(), 7u);
  EXPECT_EQ(one["timeline"][0]["eventType"], "SESSION_START");

  const Json cut = call("get_task", Json{{"taskId", "CLAUDE_CODE:one"}, {"maxEvents", 2}});
  EXPECT_EQ(cut["timeline"].size(), 2u);
  EXPECT_EQ(cut["timelineTotal"], 7);

  const Json reply =
      request("tools/call", Json{{"name", "get_task"}, {"arguments", {{"taskId", "CURSOR:nope"}}}});
  EXPECT_TRUE(reply["result"]["isError"].get<bool>());
  EXPECT_FALSE(reply["result"].contains("structuredContent"));
  EXPECT_NE(reply["result"]["content"][0]["text"].get<std::string>().find("CURSOR:nope"),
            std::string::npos);
}

TEST_F(McpSessionTest, RetryHotspotsCountFilesTestsAndRejectedTools) {
  initialize();
  const Json week = call("retry_hotspots");
  const Json expectedFiles = Json::parse(R"([
    {"file": "src/a.ts", "count": 2, "taskCount": 1, "tasks": [{"id": "CLAUDE_CODE:one", "count": 2}]},
    {"file": "src/b.py", "count": 1, "taskCount": 1, "tasks": [{"id": "CURSOR:two", "count": 1}]}])");
  EXPECT_EQ(week["files"], expectedFiles);
  const Json expectedTests = Json::parse(R"([
    {"test": "npm test", "count": 3, "taskCount": 2,
     "tasks": [{"id": "CLAUDE_CODE:one", "count": 2}, {"id": "CLAUDE_CODE:three", "count": 1}]},
    {"test": "pytest -x", "count": 1, "taskCount": 1, "tasks": [{"id": "CURSOR:two", "count": 1}]}])");
  EXPECT_EQ(week["failingTests"], expectedTests);
  const Json expectedTools = Json::parse(R"([
    {"tool": "Edit", "count": 2, "taskCount": 1, "tasks": [{"id": "CURSOR:two", "count": 2}]}])");
  EXPECT_EQ(week["rejectedTools"], expectedTools);

  const Json day = call("retry_hotspots", Json{{"range", "24h"}, {"limit", 1}});
  ASSERT_EQ(day["failingTests"].size(), 1u);
  EXPECT_EQ(day["failingTests"][0]["count"], 2);
  EXPECT_EQ(day["files"].size(), 1u);

  const Json claude = call("retry_hotspots", Json{{"sourceTool", "CLAUDE_CODE"}});
  EXPECT_TRUE(claude["rejectedTools"].empty());
}

TEST_F(McpSessionTest, CostReportBreaksDownTheDashboardsCost) {
  initialize();
  for (const char* range : {"24h", "7d", "30d", "all"}) {
    const Json cost = call("cost_report", Json{{"range", range}});
    const Json dashboard = call("get_dashboard", Json{{"range", range}})["dashboard"];
    EXPECT_NEAR(cost["totalCostUsd"].get<double>(), dashboard["estimatedCostUsd"].get<double>(),
                1e-6)
        << range;
    EXPECT_EQ(cost["inputTokens"], dashboard["inputTokens"]) << range;
    EXPECT_EQ(cost["outputTokens"], dashboard["outputTokens"]) << range;
    for (const Json& model : dashboard["byModel"]) {
      bool found = false;
      for (const Json& row : cost["byModel"]) {
        if (row["model"] == model["model"]) {
          found = true;
          EXPECT_NEAR(row["costUsd"].get<double>(), model["estimatedCostUsd"].get<double>(), 1e-6);
          EXPECT_EQ(row["inputTokens"], model["inputTokens"]);
        }
      }
      EXPECT_TRUE(found) << model.dump();
    }
    for (const char* list : {"byDay", "byTool"}) {
      double sum = 0;
      for (const Json& row : cost[list]) {
        sum += row["costUsd"].get<double>();
      }
      EXPECT_NEAR(sum, cost["totalCostUsd"].get<double>(), 1e-5) << range << ' ' << list;
    }
  }
  // By hand: sonnet 4: 1500 in, 250 out, 100 cache write, 500 cache read at 3/15/3.75/0.30
  // per million; gpt-4o: 2000 in, 300 out.
  const Json week = call("cost_report", Json{{"range", "7d"}});
  const double sonnet = (1500 * 3.0 + 250 * 15.0 + 100 * 3.75 + 500 * 0.30) / 1e6;
  ASSERT_EQ(week["byModel"].size(), 2u);
  const Json& sonnetRow =
      week["byModel"][0]["model"] == "claude-sonnet-4-5" ? week["byModel"][0] : week["byModel"][1];
  EXPECT_NEAR(sonnetRow["costUsd"].get<double>(), sonnet, 1e-6);
  EXPECT_EQ(sonnetRow["requests"], 2);
  EXPECT_EQ(week["inputTokens"], 4100);
  EXPECT_EQ(week["cacheReadTokens"], 500);
  EXPECT_EQ(week["byTool"].size(), 2u);
}

} // namespace
