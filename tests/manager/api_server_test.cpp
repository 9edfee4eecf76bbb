/*
 * Exercises the manager's HTTP API end to end against a running server whose store the fixture
 * seeds with one agent and six tasks, each with events. Every request goes through send, which
 * folds the httplib result into a Reply, so a request that got no response shows up as status -1
 * with empty strings. The checks cover status, content type and JSON shape across several areas:
 * authentication, paging and filters, decoding of percent-encoded ids, validation errors,
 * collector-config round trips, body limits and slow clients. The dashboard test also writes to
 * the store mid-test and expects the very next answer to include that write.
 */
#include "manager/store/store_writer.h"
#include "manager/util/timestamps.h"
#include "raw_connection.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;
using manager::store::EventRecord;
using manager::store::TaskRecord;

// Turns an ISO-8601 literal into epoch milliseconds; the optional result is dereferenced directly,
// so only well-formed literals belong here.
std::int64_t at(const char* iso) {
  return *manager::util::Timestamps::parse(iso);
}

// Defaults mark "no response": status stays -1 and both strings stay empty when the connection
// itself failed.
struct Reply {
  int status = -1;
  std::string contentType;
  std::string body;
  // Throws when the body is not JSON, so each test that calls it relies on the server answering
  // JSON on that path.
  [[nodiscard]] Json json() const { return Json::parse(body); }
};

Reply send(httplib::Client& client, const std::string& method, const std::string& path,
           const std::string& body = {}) {
  // Any method other than PUT is sent as a GET, and the body is dropped for GET; the route test
  // passes a body to every route, but only the PUT uses it.
  httplib::Result result =
      method == "PUT" ? client.Put(path, body, "application/json") : client.Get(path);
  Reply reply;
  if (result) {
    reply.status = result->status;
    reply.contentType = result->get_header_value("Content-Type");
    reply.body = result->body;
  }
  return reply;
}

// Lists all eight collectors. WARP and several others differ from the server's defaults, so the
// round trip is visible, and AIDER's empty filePattern shows that an empty pattern is accepted.
constexpr const char* kValidConfigs = R"({
  "CURSOR": {"filePattern": "*.jsonl", "format": "jsonl"},
  "CLAUDE_CODE": {"filePattern": "**/*.jsonl", "format": "jsonl"},
  "WARP": {"filePattern": "*.log", "format": "plaintext"},
  "WINDSURF": {"filePattern": "*.jsonl", "format": "jsonl"},
  "CLINE": {"filePattern": "*.json", "format": "jsonl"},
  "AIDER": {"filePattern": "", "format": "plaintext"},
  "CONTINUE": {"filePattern": "*.jsonl", "format": "jsonl"},
  "GITHUB_COPILOT": {"filePattern": "chat-*.jsonl", "format": "jsonl"}})";

class ApiServerTest : public testing::Test {
protected:
  void SetUp() override {
    manager::store::StoreWriter w(server_.db());
    // Fields follow the order of the agent JSON checked later: id, name, email, hostname, OS user,
    // empty display name (rendered as null), installed collectors, heartbeat, creation time.
    w.upsertAgent({"agent-1",
                   "Ada's laptop",
                   "ada@example.com",
                   "ada-mbp",
                   "ada",
                   {},
                   "CURSOR",
                   at("2026-03-10T11:00:00Z"),
                   at("2026-03-01T00:00:00Z")});
    // Five tasks an hour apart; the newest is tasks[4].
    for (int i = 0; i < 5; ++i) {
      TaskRecord t;
      t.id = "claude:t" + std::to_string(i);
      // Even indexes are CLAUDE_CODE and odd ones CURSOR, so t1 and t3 are the two tasks that the
      // CURSOR filters find.
      t.sourceTool = i % 2 == 0 ? "CLAUDE_CODE" : "CURSOR";
      t.agentId = "agent-1";
      t.status = "COMPLETED";
      // Task i starts i hours after midnight on 10 March and runs one minute; t4 at 04:00 is the
      // newest and heads the list.
      t.startedMs = at("2026-03-10T00:00:00Z") + i * 3'600'000;
      t.endedMs = t.startedMs + 60'000;
      // t2 is left without a title so the listing can show a null title at index 2.
      if (i != 2) {
        t.title = "Tâche n°" + std::to_string(i);
      }
      // One usage event per task with 100*i input and 7 output tokens; t4's summary therefore
      // shows 400 and 7.
      w.putTask(t, {{"TOKEN_USAGE", "call", t.startedMs + 1000, false,
                     Json{{"model", "gpt-4o"}, {"inputTokens", 100 * i}, {"outputTokens", 7}}}});
    }
    // An id that needs percent-encoding, with its events written out of order.
    TaskRecord odd;
    // The colon, slash and space must be sent as %3A, %2F and %20 to reach this task.
    odd.id = "claude:a/b c";
    odd.sourceTool = "CLAUDE_CODE";
    // Starts on 1 March, before every other task, so it comes last when listed newest first and
    // falls outside dashboards from 9 March.
    odd.startedMs = at("2026-03-01T10:00:00Z");
    // The later EDIT is written first and carries the retry flag: the detail must still sort by
    // time, and the flag gives retry_count 1.
    w.putTask(odd, {{"EDIT", "second", at("2026-03-01T10:00:02Z"), true,
                     Json{{"file", "src/a.ts"}, {"note", ""}}},
                    {"SESSION_START", "first", at("2026-03-01T10:00:01Z"), false,
                     Json{{"initialQuery", "Fix it"}, {"nested", {{"a", 1}, {"b", "x"}}}}}});
  }

  manager_test::RunningServer server_;
};

TEST_F(ApiServerTest, EveryRouteButHealthNeedsTheToken) {
  struct Route {
    std::string method, path;
    int statusWithToken;
  };
  // statusWithToken is the status expected with valid credentials; health expects it whatever
  // credential is sent.
  const std::vector<Route> routes{
      {"GET", "/api/v1/health", 200},
      {"GET", "/api/v1/dashboard", 200},
      {"GET", "/api/v1/tasks", 200},
      {"GET", "/api/v1/tasks/claude%3At1", 200},
      {"GET", "/api/v1/tasks/nope", 404},
      {"GET", "/api/v1/agents", 200},
      {"GET", "/api/v1/collectors", 200},
      {"GET", "/api/v1/collectors/config", 200},
      {"PUT", "/api/v1/collectors/config", 200},
      {"GET", "/api/v1/mcp/config", 200},
      {"GET", "/api/v1/no-such-route", 404},
  };
  std::string wrong = server_.token();
  // Changing only the last character keeps the length, so the check has to compare the whole
  // token. For example, a token ending in 'a' becomes one ending in 'b'.
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  struct Credential {
    const char* name;
    std::optional<std::string> header;
    bool authorised;
  };
  // The expected outcomes show that only the scheme is case-insensitive: the token itself must
  // match exactly, with no prefix, suffix or empty value.
  const std::vector<Credential> credentials{
      {"none", std::nullopt, false},
      {"wrong token", "Bearer " + wrong, false},
      {"token without scheme", server_.token(), false},
      {"token with extra text", "Bearer " + server_.token() + "x", false},
      {"empty bearer", "Bearer ", false},
      {"right token", "Bearer " + server_.token(), true},
      {"scheme in other case", "bearer " + server_.token(), true},
  };
  for (const Route& route : routes) {
    for (const Credential& credential : credentials) {
      // The "none" case expects 401 from this client, so client(false) sends no Authorization
      // header unless one is set below.
      auto client = server_.client(false);
      if (credential.header) {
        client->set_default_headers({{"Authorization", *credential.header}});
      }
      const Reply reply = send(*client, route.method, route.path, kValidConfigs);
      const bool open = route.path == "/api/v1/health";
      // Health is open to all; every other route expects 401 unless the credential is authorised.
      const int expected = open || credential.authorised ? route.statusWithToken : 401;
      EXPECT_EQ(reply.status, expected)
          << route.method << ' ' << route.path << " with " << credential.name;
      // Every reply, including 401 and 404, must be JSON with this exact content type.
      EXPECT_EQ(reply.contentType, "application/json; charset=utf-8") << route.path;
      EXPECT_TRUE(reply.json().is_object() || reply.json().is_array()) << route.path;
      if (reply.status == 401) {
        EXPECT_TRUE(reply.json()["error"].is_string());
        // A refusal must never echo the real token back.
        EXPECT_EQ(reply.body.find(server_.token()), std::string::npos);
      }
    }
  }
}

TEST_F(ApiServerTest, HealthAgentsAndCollectorsHaveTheirShapes) {
  auto client = server_.client();
  // The test server runs no collectors, so both collector flags are false.
  EXPECT_EQ(send(*client, "GET", "/api/v1/health").json(),
            Json::parse(R"({"status":"ok","service":"quillmark-lite","collectors":false,
                            "collectorsHealthy":false})"));

  const Json agents = send(*client, "GET", "/api/v1/agents").json();
  ASSERT_EQ(agents.size(), 1u);
  // Times are rendered with milliseconds and a Z suffix, and the empty display name becomes null.
  EXPECT_EQ(agents[0], Json::parse(R"({"id":"agent-1","name":"Ada's laptop",
      "developer_email":"ada@example.com","hostname":"ada-mbp","os_username":"ada",
      "display_name":null,"installed_collectors":"CURSOR",
      "last_heartbeat_at":"2026-03-10T11:00:00.000Z","created_at":"2026-03-01T00:00:00.000Z"})"));

  const Json collectors = send(*client, "GET", "/api/v1/collectors").json();
  EXPECT_EQ(collectors["running"], false);
  EXPECT_EQ(collectors["healthy"], false);
  EXPECT_TRUE(collectors["stalledSince"].is_null());
  EXPECT_EQ(collectors["collectors"], Json::parse(R"(["CLAUDE_CODE"])"));
}

TEST_F(ApiServerTest, TaskListPagesNewestFirstWithSnakeCaseSummaries) {
  auto client = server_.client();
  // totalCount counts all six tasks while the page holds two; page 0 is t4 then t3.
  const Json first = send(*client, "GET", "/api/v1/tasks?page=0&size=2").json();
  EXPECT_EQ(first["totalCount"], 6);
  ASSERT_EQ(first["items"].size(), 2u);
  EXPECT_EQ(first["items"][0], Json::parse(R"({"id":"claude:t4","source_tool":"CLAUDE_CODE",
      "status":"COMPLETED","retry_count":0,"title":"Tâche n°4",
      "started_at":"2026-03-10T04:00:00.000Z","ended_at":"2026-03-10T04:01:00.000Z",
      "input_tokens":400,"output_tokens":7,"repo_name":null,"git_branch":null,
      "project_root":null,"agent_id":"agent-1"})"));
  std::vector<std::string> ids;
  // Four pages of two hold the six tasks plus an empty last page, and totalCount stays 6 on every
  // page.
  for (int page = 0; page < 4; ++page) {
    const Json body =
        send(*client, "GET", "/api/v1/tasks?page=" + std::to_string(page) + "&size=2").json();
    for (const Json& item : body["items"]) {
      ids.push_back(item["id"]);
    }
    EXPECT_EQ(body["totalCount"], 6);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"claude:t4", "claude:t3", "claude:t2", "claude:t1",
                                           "claude:t0", "claude:a/b c"}));
  // A size of 500 returns every task in one page, so index 2 is the untitled t2.
  const Json untitled = send(*client, "GET", "/api/v1/tasks?size=500").json();
  EXPECT_TRUE(untitled["items"][2]["title"].is_null());
  // Default page size and the filters the dashboard sends.
  const Json filtered =
      send(*client, "GET",
           "/api/v1/tasks?from=2026-03-10T00:30:00.000Z&sourceTool=CURSOR&agentId=agent-1&model="
           "gpt-4o&page=0&size=80")
          .json();
  // The 00:30 lower bound drops t0 at 00:00, the CURSOR filter keeps t1 and t3, and the model and
  // agent filters match both.
  EXPECT_EQ(filtered["totalCount"], 2); // t1 and t3
}

TEST_F(ApiServerTest, TaskDetailDecodesItsIdAndOrdersTheTimeline) {
  auto client = server_.client();
  // %3A, %2F and %20 must decode to ':', '/' and ' ' before the lookup.
  const Reply reply = send(*client, "GET", "/api/v1/tasks/claude%3Aa%2Fb%20c");
  ASSERT_EQ(reply.status, 200);
  const Json task = reply.json();
  EXPECT_EQ(task["id"], "claude:a/b c");
  EXPECT_EQ(task["retry_count"], 1);
  ASSERT_EQ(task["timeline"].size(), 2u);
  // SESSION_START comes first because it occurred one second earlier, although it was written
  // second; its nested payload is returned unchanged.
  EXPECT_EQ(task["timeline"][0], Json::parse(R"({"eventType":"SESSION_START","summary":"first",
      "occurredAt":"2026-03-01T10:00:01.000Z","isRetrySignal":false,
      "payload":{"initialQuery":"Fix it","nested":{"a":1,"b":"x"}}})"));
  EXPECT_EQ(task["timeline"][1]["isRetrySignal"], true);
  EXPECT_EQ(task["timeline"][1]["payload"], Json::parse(R"({"file":"src/a.ts","note":""})"));

  const Reply missing = send(*client, "GET", "/api/v1/tasks/claude%3Anope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json(), Json::parse(R"({"error":"task not found"})"));
}

TEST_F(ApiServerTest, MalformedQueryValuesAreRejected) {
  auto client = server_.client();
  struct Case {
    std::string path;
    std::string mentions;
  };
  // Each bad value must be refused with an error that names the parameter, or the allowed year
  // range for dates that parse but fall before 1970 or are year zero.
  const std::vector<Case> cases{
      {"/api/v1/tasks?page=-1", "page"},
      {"/api/v1/tasks?size=abc", "size"},
      {"/api/v1/tasks?size=0", "size"},
      {"/api/v1/tasks?page=1.5", "page"},
      {"/api/v1/tasks?from=yesterday", "from"},
      {"/api/v1/dashboard?from=2026-13-01T00:00:00Z", "from"},
      {"/api/v1/dashboard?from=2026-02-30T00:00:00Z", "from"},
      {"/api/v1/dashboard?from=2026-03-01T00:00:00", "from"}, // no zone
      {"/api/v1/dashboard?from=0000-01-01T00:00:00Z", "1970 to 9999"},
      {"/api/v1/tasks?from=1969-12-31T23:59:59Z", "1970 to 9999"},
  };
  for (const Case& c : cases) {
    const Reply reply = send(*client, "GET", c.path);
    EXPECT_EQ(reply.status, 400) << c.path;
    EXPECT_NE(reply.json()["error"].get<std::string>().find(c.mentions), std::string::npos)
        << c.path << ": " << reply.body;
  }
  // A size beyond the limit is held to it rather than refused.
  EXPECT_EQ(send(*client, "GET", "/api/v1/tasks?size=100000").status, 200);
  // A request line past the library's limit says what was too long.
  const Reply tooLong = send(*client, "GET", "/api/v1/tasks?model=" + std::string(9000, 'm'));
  // A 9000-character query pushes the request line past the HTTP library's limit, which must give
  // 414 with a readable reason.
  EXPECT_EQ(tooLong.status, 414);
  EXPECT_NE(tooLong.body.find("request line too long"), std::string::npos) << tooLong.body;
}

TEST_F(ApiServerTest, CollectorConfigurationValidatesAndRoundTrips) {
  auto client = server_.client();
  const Json defaults = send(*client, "GET", "/api/v1/collectors/config").json();
  // The eight defaults come back in a fixed order with CURSOR first, since ordered_json keeps key
  // order.
  ASSERT_EQ(defaults.size(), 8u);
  EXPECT_EQ(defaults.begin().key(), "CURSOR");
  EXPECT_EQ(defaults["WARP"], Json::parse(R"({"filePattern":"*.jsonl","format":"jsonl"})"));

  struct Case {
    std::string body;
    std::string mentions;
  };
  // The last case pairs a valid CURSOR entry with an invalid CLINE entry, so the whole body must
  // be refused.
  const std::vector<Case> rejected{
      {"not json", "JSON"},
      {"[]", "object"},
      {R"({"EMACS": {"filePattern": "*", "format": "jsonl"}})", "EMACS"},
      {R"({"WARP": "*.log"})", "WARP"},
      {R"({"WARP": {"format": "jsonl"}})", "filePattern"},
      {R"({"WARP": {"filePattern": 7, "format": "jsonl"}})", "filePattern"},
      {R"({"WARP": {"filePattern": "*", "format": "xml"}})", "format"},
      {R"({"WARP": {"filePattern": "*", "format": "jsonl", "extra": 1}})", "extra"},
      {R"({"WARP": {"filePattern": "*\u0000.log", "format": "jsonl"}})", "NUL"},
      // A good member before a bad one must not be stored either.
      {R"({"CURSOR": {"filePattern": "kept?", "format": "plaintext"}, "CLINE": null})", "CLINE"},
  };
  for (const Case& c : rejected) {
    const Reply reply = send(*client, "PUT", "/api/v1/collectors/config", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    EXPECT_NE(reply.body.find(c.mentions), std::string::npos) << c.body << ": " << reply.body;
  }
  // After every refusal the configuration still equals the defaults, so a rejected body stores
  // nothing, not even its valid members.
  EXPECT_EQ(send(*client, "GET", "/api/v1/collectors/config").json(), defaults);

  EXPECT_EQ(send(*client, "PUT", "/api/v1/collectors/config", kValidConfigs).status, 200);
  EXPECT_EQ(send(*client, "GET", "/api/v1/collectors/config").json(), Json::parse(kValidConfigs));
  // A partial update leaves the other collectors as they were.
  EXPECT_EQ(send(*client, "PUT", "/api/v1/collectors/config",
                 R"({"WARP": {"filePattern": "warp-*.log", "format": "jsonl"}})")
                .status,
            200);
  const Json after = send(*client, "GET", "/api/v1/collectors/config").json();
  EXPECT_EQ(after["WARP"]["filePattern"], "warp-*.log");
  // AIDER keeps the value from the full update, so a partial PUT changes only the keys it names.
  EXPECT_EQ(after["AIDER"], Json::parse(R"({"filePattern":"","format":"plaintext"})"));
}

TEST_F(ApiServerTest, DashboardBodyHasEveryKeyWithTheRightJsonTypes) {
  auto client = server_.client();
  // From 9 March, tasks t0 to t4 are in range and the 1 March task is not, which gives the
  // taskCount of 5 checked below.
  const Json d = send(*client, "GET", "/api/v1/dashboard?from=2026-03-09T00:00:00Z").json();
  for (const char* key :
       {"taskCount",          "activeCount",      "completedCount",   "abandonedCount",
        "totalRetries",       "inputTokens",      "outputTokens",     "agentCount",
        "prevTaskCount",      "prevTotalRetries", "prevActiveCount",  "prevCompletedCount",
        "prevAbandonedCount", "prevInputTokens",  "prevOutputTokens", "prevAgentCount",
        "sessionStarts",      "sessionEnds",      "subagentEvents",   "compactionEvents"}) {
    EXPECT_TRUE(d.contains(key) && d[key].is_number_integer()) << key;
  }
  for (const char* key : {"avgRetries", "retryRate", "prevAvgRetries", "prevRetryRate",
                          "estimatedCostUsd", "prevEstimatedCostUsd", "completionRate",
                          "abandonRate", "avgSessionMinutes", "prevAvgSessionMinutes"}) {
    // Rates, averages and costs may be fractional, so these keys only need to be numbers.
    EXPECT_TRUE(d.contains(key) && d[key].is_number()) << key;
  }
  for (const char* key :
       {"byTool", "byEventType", "byModel", "retryTrend", "availableTools", "availableModels",
        "availableAgents", "durationDistribution", "dailyCompletionRate", "hourlyActivity",
        "byModelRetryRate", "topRetryTasks", "byAgent", "byRepo", "agentHealth"}) {
    EXPECT_TRUE(d.contains(key) && d[key].is_array()) << key;
  }
  EXPECT_EQ(d["taskCount"], 5);
  // One entry per hour of the day.
  EXPECT_EQ(d["hourlyActivity"].size(), 24u);
}

TEST_F(ApiServerTest, ARepeatedDashboardQuestionSharesItsAnswerUntilTheStoreChanges) {
  auto client = server_.client();
  const std::string path = "/api/v1/dashboard?from=2026-03-09T00:00:00Z";
  const Reply first = send(*client, "GET", path);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.json()["taskCount"], 5);
  // A byte-identical second body shows that the repeated question is answered from the shared
  // result.
  EXPECT_EQ(send(*client, "GET", path).body, first.body);
  // Another filter is another question, and a bad one is refused even when asked before.
  EXPECT_EQ(send(*client, "GET", path + "&sourceTool=CURSOR").json()["taskCount"], 2);
  EXPECT_EQ(send(*client, "GET", "/api/v1/dashboard?from=2026-13-01T00:00:00Z").status, 400);
  // Asked twice, the bad date is refused both times, so a refusal is never kept as an answer.
  EXPECT_EQ(send(*client, "GET", "/api/v1/dashboard?from=2026-13-01T00:00:00Z").status, 400);

  // A write is seen by the next answer, however soon it is asked for.
  TaskRecord t;
  t.id = "claude:late";
  t.sourceTool = "CLAUDE_CODE";
  t.status = "ACTIVE";
  t.startedMs = at("2026-03-10T06:00:00Z");
  // The write goes straight to the server's database, not through the API; the task starts at
  // 06:00 on 10 March, inside the range, so the count rises to 6.
  manager::store::StoreWriter(server_.db())
      .putTask(t, {{"TOKEN_USAGE", "call", t.startedMs + 1000, false,
                    Json{{"model", "gpt-4o"}, {"inputTokens", 1}, {"outputTokens", 1}}}});
  EXPECT_EQ(send(*client, "GET", path).json()["taskCount"], 6);
}

// Whatever the body's Content-Type says, the API reads it as JSON, also past
// the 8 KB the library allows a form.
TEST_F(ApiServerTest, ABodyIsReadAsJsonWhateverItsType) {
  auto client = server_.client();
  // Trailing spaces keep the JSON valid while making the body longer than the 8 KB form limit.
  const std::string padded = kValidConfigs + std::string(9000, ' ');
  for (const char* type :
       {"application/x-www-form-urlencoded", "text/plain", "multipart/form-data"}) {
    // Form and multipart types must not change how the body is read; the reply echoes the stored
    // configuration.
    const auto res = client->Put("/api/v1/collectors/config", padded, type);
    ASSERT_TRUE(res) << type;
    EXPECT_EQ(res->status, 200) << type << ": " << res->body;
    EXPECT_EQ(Json::parse(res->body), Json::parse(kValidConfigs)) << type;
  }
  const auto bad =
      client->Put("/api/v1/collectors/config", "a=1&b=2", "application/x-www-form-urlencoded");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(bad->body.find("JSON"), std::string::npos) << bad->body;
  // Over the payload limit it is still refused, with a clear text.
  const auto huge =
      client->Put("/api/v1/collectors/config", std::string(2u << 20, ' '), "application/json");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_EQ(Json::parse(huge->body)["error"], "request body too large");
}

// Connections that trickle a header byte now and then, or stay silent, hold
// no worker: health answers meanwhile (the client gives up well before the
// server's own deadline would close them).
TEST_F(ApiServerTest, HealthAnswersWhileManyClientsTrickle) {
  std::vector<std::unique_ptr<manager_test::RawConnection>> slow;
  // 72 raw connections are opened and kept open for the whole test.
  for (int i = 0; i < 72; ++i) {
    slow.push_back(std::make_unique<manager_test::RawConnection>(server_.port()));
    ASSERT_TRUE(slow.back()->connected());
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const std::string head = "GET /api/v1/health HTTP/1.1\r\nX-Slow: ";
    // Sends the request head one byte per round; once the head is used up it sends 'a' forever, so
    // the header line never ends.
    for (std::size_t at = 0; !stop; ++at) {
      // Eight stay silent.
      for (std::size_t i = 8; i < slow.size(); ++i) {
        slow[i]->send(std::string(1, at < head.size() ? head[at] : 'a'));
      }
      // Each trickling connection gets one byte every 50 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  auto client = server_.client(false);
  // A one-second read timeout means each health request must be answered within a second while all
  // 72 connections are held.
  client->set_read_timeout(1);
  for (int i = 0; i < 10; ++i) {
    const auto res = client->Get("/api/v1/health");
    EXPECT_TRUE(res && res->status == 200) << "request " << i;
  }
  // Setting stop before join lets the trickle loop end; without it the join would never return.
  stop = true;
  trickle.join();
}

} // namespace
