// Outside JSON (API bodies, pushes, MCP messages) is read as the library
// would read it, in the sender's key order, and refused with a clear answer
// when it is nested too deeply or holds too many members or values.

#include "manager/http/request_json.h"
#include "manager/hub/push_batch.h"
#include "manager/mcp/mcp_session.h"
#include "manager/mcp/mcp_tools.h"
#include "manager/security/agent_tokens.h"
#include "manager/store/database.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using manager::http::RequestJson;

// {"k00000":0,"k00001":0,...}: 11 bytes a key, so 80,000 keys are 880 KB,
// within the 1 MiB a body may have.
std::string manyKeys(std::size_t count) {
  // Keys are zero-padded to five digits, so they keep one length and sort in the order written.
  // The first-key and last-key checks rely on this. Past 99,999 the keys would widen.
  std::string text = "{";
  char key[32];
  for (std::size_t i = 0; i < count; ++i) {
    // A comma goes before every key except the first. The 32-byte buffer holds the longest entry:
    // comma, quotes, k, five digits and :0.
    std::snprintf(key, sizeof key, "%s\"k%05zu\":0", i == 0 ? "" : ",", i);
    text += key;
  }
  return text + "}";
}

// `depth` arrays inside one another around a 1.
std::string nested(std::size_t depth) {
  // nested(1) is [1]. Each bracket pair is one level, so nested(64) sits exactly at the default
  // depth.
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// `depth` objects inside one another: {"a":{"a":...{}...}}.
std::string nestedObjects(std::size_t depth) {
  // Writes depth - 1 wrappers, and the innermost {} makes the count up to depth. nestedObjects(2)
  // is {"a":{}}. depth must be at least 1, because depth - 1 wraps around at 0.
  std::string text;
  for (std::size_t i = 1; i < depth; ++i) {
    text += "{\"a\":";
  }
  return text + "{}" + std::string(depth - 1, '}');
}

// An array of `count` values in all: itself and count - 1 zeros.
std::string values(std::size_t count) {
  // values(1) is [] and values(3) is [0,0]. The array itself counts as one value.
  std::string text = "[";
  for (std::size_t i = 1; i < count; ++i) {
    text += i == 1 ? "0" : ",0";
  }
  return text + "]";
}

std::string pingWithParams(const std::string& params) {
  // Puts the given text in a ping's params, so the limits are tested inside an otherwise
  // well-formed JSON-RPC message.
  return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + params + "}";
}

TEST(RequestJsonTest, ReadsWhatTheLibraryReadsInTheSendersOrder) {
  // 40 members over 25 distinct keys, so keys repeat within one wide object. A last member "a"
  // follows, an object with a repeat of its own.
  std::string wideWithRepeats = "{";
  for (int i = 0; i < 40; ++i) {
    wideWithRepeats += "\"z" + std::to_string(i % 25) + "\":" + std::to_string(i) + ",";
  }
  wideWithRepeats += R"("a":{"y":1,"b":2,"y":3}})";
  const std::vector<std::string> texts{
      R"({"zeta":1,"alpha":{"mid":[1,2,{"c":null,"b":true}],"a":"x"},"beta":false})",
      R"([-0, 1.5e3, -9223372036854775808, 18446744073709551615, 1e-320, "\u00e9\ud83d\ude00"])",
      R"({"dup":1,"other":2,"dup":{"inner":1,"inner":2}})",
      wideWithRepeats,
      R"("just text")",
      "  42  ",
      "null",
      R"({"":0,"\u0000":1})",
      // Refused by both.
      "",
      "{",
      "[1,]",
      R"({"a" 1})",
      "1 2",
      "01",
      "NaN",
      "1e999",
      R"("\ud800")",
      "\"\xff\"",
      "[1]]",
      R"({"a":1}x)",
  };
  for (const std::string& text : texts) {
    // Parsing without exceptions marks a failure as discarded, which gives the library's own
    // verdict on each text.
    const Json expected = Json::parse(text, nullptr, false);
    std::string why;
    const std::optional<Json> parsed = RequestJson::parse(text, why);
    if (expected.is_discarded()) {
      EXPECT_FALSE(parsed.has_value()) << text;
      // Every text the library refuses gets this one reason, whatever the mistake.
      EXPECT_EQ(why, "not valid JSON") << text;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << text << ": " << why;
    // The dump shows the order of the keys too.
    EXPECT_EQ(parsed->dump(), expected.dump()) << text;
  }
}

TEST(RequestJsonTest, RefusesPastEachLimitAndNotAtIt) {
  const RequestJson::Limits limits;
  // The case texts and messages below are built on these defaults. If a default changes, the cases
  // must change with it.
  ASSERT_EQ(limits.maxDepth, 64u);
  ASSERT_EQ(limits.maxObjectMembers, 10'000u);
  ASSERT_EQ(limits.maxValues, 250'000u);
  struct Case {
    const char* what;
    std::string text;
    std::string why; // empty: read
  };
  const std::vector<Case> cases{
      {"64 arrays deep", nested(64), ""},
      {"65 arrays deep", nested(65), "nested deeper than 64 levels"},
      {"64 objects deep", nestedObjects(64), ""},
      {"65 objects deep", nestedObjects(65), "nested deeper than 64 levels"},
      {"a million brackets", std::string(1'000'000, '['), "nested deeper than 64 levels"},
      {"10,000 members", manyKeys(10'000), ""},
      {"10,001 members", manyKeys(10'001), "too large: an object has more than 10000 members"},
      {"80,000 members", manyKeys(80'000), "too large: an object has more than 10000 members"},
      {"250,000 values", values(250'000), ""},
      {"250,001 values", values(250'001), "too large: more than 250000 values in all"},
      // The limit is on one object; many objects of many members pass.
      {"30 objects of 8,000 members",
       "[" +
           [] {
             // 30 objects of 7,999 members hold 30 × 8,000 + 1 = 240,001 values counting the outer
             // array, which is also under the 250,000 total.
             std::string all;
             for (int i = 0; i < 30; ++i) {
               all += (i == 0 ? "" : ",") + manyKeys(7'999);
             }
             return all;
           }() +
           "]",
       ""},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<Json> parsed = RequestJson::parse(c.text, why);
    // A case is expected to be read exactly when its expected reason is empty, and why must then
    // stay empty.
    EXPECT_EQ(parsed.has_value(), c.why.empty()) << c.what << ": " << why;
    EXPECT_EQ(why, c.why) << c.what;
  }
  std::string why;
  // A maximum-width object keeps its order: the first and last members are the first and last
  // written.
  const auto wide = RequestJson::parse(manyKeys(10'000), why);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->size(), 10'000u);
  EXPECT_EQ(wide->begin().key(), "k00000");
  EXPECT_EQ(wide->rbegin().key(), "k09999");
  // Other limits, for callers that need them.
  EXPECT_FALSE(RequestJson::parse("[[1]]", why, {1, 10, 10}).has_value());
  EXPECT_EQ(why, "nested deeper than 1 levels");
  // Three members are one past a per-object limit of 2 and are refused. Two members are read.
  EXPECT_FALSE(RequestJson::parse(R"({"a":1,"b":2,"c":3})", why, {8, 2, 100}).has_value());
  EXPECT_TRUE(RequestJson::parse(R"({"a":1,"b":2})", why, {8, 2, 100}).has_value());
}

// Every route that reads an outside body: the answer to an 80,000-key body
// and to one nested 100 deep names the limit, and real-sized requests pass.
class RequestBodyRoutesTest : public testing::Test {
protected:
  void SetUp() override {
    // SetUp makes an agent token and registers agent-a with it. The routes below then get a valid
    // agent and can fail only on the body.
    agentToken_ = manager::security::AgentTokens(server_.db())
                      .create("alice", manager::util::Timestamps::nowMs())
                      .token;
    const auto registered =
        post("/api/v1/agents/register", agentToken_, R"({"id":"agent-a","name":"dev@box"})");
    ASSERT_TRUE(registered);
    ASSERT_EQ(registered->status, 200) << registered->body;
  }

  httplib::Result post(const std::string& path, const std::string& token, const std::string& body,
                       httplib::Headers headers = {}) {
    // Adds the bearer token to whatever headers the caller passed. The list is taken by value, so
    // the caller's copy is untouched.
    headers.emplace("Authorization", "Bearer " + token);
    return server_.client(false)->Post(path, headers, body, "application/json");
  }

  manager_test::RunningServer server_;
  std::string agentToken_;
};

TEST_F(RequestBodyRoutesTest, EveryRouteRefusesAWideOrDeepBodyAndSaysWhy) {
  struct Body {
    std::string text;
    std::string why;
  };
  const std::vector<Body> bodies{
      {manyKeys(80'000), "too large: an object has more than 10000 members"},
      {nestedObjects(100), "nested deeper than 64 levels"},
  };
  for (const Body& body : bodies) {
    const std::string what = body.why + " (" + std::to_string(body.text.size()) + " bytes)";
    // Both bodies are under 1 MiB, so their refusal comes from the JSON limits and not from the
    // body size.
    ASSERT_LT(body.text.size(), 1u << 20) << "within the size a body may have";
    const auto config =
        server_.client()->Put("/api/v1/collectors/config", body.text, "application/json");
    const auto registered = post("/api/v1/agents/register", agentToken_, body.text);
    const auto pushed = post("/api/v1/ingest", agentToken_, body.text);
    for (const httplib::Result* answer : {&config, &registered, &pushed}) {
      ASSERT_TRUE(*answer) << what;
      EXPECT_EQ((*answer)->status, 400) << what;
      // Each REST route's error prefixes the parser's reason with "the body is ".
      EXPECT_EQ(Json::parse((*answer)->body).value("error", ""), "the body is " + body.why) << what;
    }
    // MCP: a ping whose params are the body, refused before any session check.
    const auto mcp = post("/mcp", server_.token(), pingWithParams(body.text),
                          {{"Accept", "application/json, text/event-stream"}});
    ASSERT_TRUE(mcp) << what;
    EXPECT_EQ(mcp->status, 400) << what;
    const Json error = Json::parse(mcp->body).value("error", Json::object());
    // -32700 is the JSON-RPC code for a parse error. The message prefixes the same reason with
    // "parse error: ".
    EXPECT_EQ(error.value("code", 0), -32700) << what;
    EXPECT_EQ(error.value("message", ""), "parse error: " + body.why) << what;
  }
  // The configuration was left as it was.
  const Json config = Json::parse(server_.client()->Get("/api/v1/collectors/config")->body);
  // Neither refused PUT changed the eight-member configuration.
  EXPECT_EQ(config.size(), 8u);
}

TEST_F(RequestBodyRoutesTest, RealSizedPushesAndMcpCallsAreTaken) {
  // Larger than an agent sends (its batches stay under 768 KiB): every task
  // and event the hub takes in one request, each event with a payload as the
  // collectors write it.
  manager::hub::PushBatch batch;
  const std::int64_t start = 1'786'000'000'000;
  // Tasks start a minute apart. The answer below expects 1,000 tasks written.
  for (std::size_t t = 0; t < manager::hub::PushBatch::kMaxTasks; ++t) {
    manager::store::TaskRecord task;
    task.id = "CLAUDE_CODE:s" + std::to_string(t);
    task.sourceTool = "CLAUDE_CODE";
    task.status = "COMPLETED";
    task.startedMs = start + static_cast<std::int64_t>(t) * 60'000;
    task.repoName = "quillmark";
    batch.tasks.push_back(task);
  }
  for (std::size_t e = 0; e < manager::hub::PushBatch::kMaxEvents; ++e) {
    manager::hub::PushedEvent usage;
    // Event e goes to task e modulo the task count, so events are spread over the tasks in turn.
    // They are one second apart, each with its own source key.
    usage.taskId = batch.tasks[e % batch.tasks.size()].id;
    usage.sourceKey = "usage:" + std::to_string(e);
    usage.event.eventType = "TOKEN_USAGE";
    usage.event.occurredMs = start + static_cast<std::int64_t>(e) * 1000;
    usage.model = "claude-sonnet-4-5";
    usage.tokens = {1000, 200, 0, 0, 5000};
    usage.event.payload = Json{{"model", "claude-sonnet-4-5"},
                               {"inputTokens", 1000},
                               {"outputTokens", 200},
                               {"cacheReadTokens", 5000},
                               {"sidechain", false}};
    batch.events.push_back(usage);
  }
  const std::string body = batch.toJson().dump();
  // Over 768 KiB but under 1 MiB: larger than an agent's batch, yet accepted.
  ASSERT_GT(body.size(), 768u << 10) << "larger than a real push";
  ASSERT_LT(body.size(), 1u << 20) << "within the size a body may have";
  const auto pushed = post("/api/v1/ingest", agentToken_, body);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->status, 200) << pushed->body.substr(0, 200);
  const Json written = Json::parse(pushed->body);
  EXPECT_EQ(written["tasks"], 1000);
  EXPECT_EQ(written["events"], 2000);
  EXPECT_EQ(written["removed"], 0);
  // An empty refused list means no entry of the batch was turned away.
  EXPECT_EQ(written["refused"], Json::array()) << "every entry taken";

  const httplib::Headers accept{{"Accept", "application/json, text/event-stream"}};
  const auto opened = post(
      "/mcp", server_.token(),
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
      R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})",
      accept);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->status, 200) << opened->body;
  httplib::Headers inSession = accept;
  // The session id from initialize goes on the tools/call request.
  inSession.emplace("Mcp-Session-Id", opened->get_header_value("Mcp-Session-Id"));
  const auto listed =
      post("/mcp", server_.token(),
           R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_tasks",)"
           R"("arguments":{"range":"all","page":1,"pageSize":50,"sourceTool":"CLAUDE_CODE"}}})",
           inSession);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->status, 200) << listed->body;
  const Json answer = Json::parse(listed->body);
  // A full page of the pushed tasks must come back as a result and not as an error.
  EXPECT_FALSE(answer.contains("error")) << listed->body.substr(0, 300);
  // Answers keep the order they are written in.
  EXPECT_EQ(answer.begin().key(), "jsonrpc");
}

// The stdio transport and /mcp share the session's parse.
TEST(McpParseLimitsTest, AWideOrDeepMessageIsAParseErrorThatNamesTheLimit) {
  manager_test::TempDir dir;
  manager::store::Database db(manager_test::storeLocation(dir.path() + "/store.db"));
  manager::mcp::McpTools tools(db);
  manager::mcp::McpSession session(tools);
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases{
      {pingWithParams(manyKeys(80'000)),
       "parse error: too large: an object has more than 10000 members"},
      {pingWithParams(nestedObjects(100)), "parse error: nested deeper than 64 levels"},
      {pingWithParams(manyKeys(10'000)), ""},
  };
  for (const Case& c : cases) {
    // handleText runs the parse that /mcp also uses, and each of these texts gets a reply.
    const std::optional<Json> reply = session.handleText(c.text);
    ASSERT_TRUE(reply.has_value()) << c.message;
    if (c.message.empty()) {
      // At the 10,000-member limit the ping is read and answered with an empty result object.
      EXPECT_EQ(reply->value("result", Json()), Json::object()) << reply->dump().substr(0, 200);
      continue;
    }
    ASSERT_TRUE(reply->contains("error")) << c.message << ": " << reply->dump().substr(0, 200);
    EXPECT_EQ(reply->at("error").at("code"), -32700);
    EXPECT_EQ(reply->at("error").at("message"), c.message);
  }
}

} // namespace
