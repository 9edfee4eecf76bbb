/*
 * Tests ApiService against an in-process HTTP server that records every request and replies with
 * canned answers, plus two raw QTcpServer cases for refused and silent connections. Each coroutine
 * under test is launched by `start`, whose `capture` or `captureVoid` coroutine stores either the
 * value or the thrown exception in a shared `Outcome` and then sets `done`. `finish` polls `done`
 * through `test_support::waitUntil`. The tests then read the result, or read the server's request
 * log through `last()` and `received()`. Covered are headers, query and path encoding, body
 * decoding, error mapping, charsets, request lifetime and time-outs.
 */
#include "api_test_server.h"
#include "models/app_config.h"
#include "models/errors.h"
#include "services/api_exception.h"
#include "services/api_service.h"
#include "services/api_transport_error.h"
#include "services/error_text.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using models::DashboardFilters;
using models::DashboardRange;
using services::ApiException;
using services::ApiService;
using services::ApiTransportError;
using test_support::ApiTestServer;
using namespace std::chrono_literals;

// Empty payload type, so that tasks returning nothing can still use `Outcome`; `captureVoid`
// emplaces it on success.
struct Done {};

// Result slot shared by the running coroutine and the test. Once `done` is true, exactly one of
// `value` and `error` is set, because `capture` catches everything.
template <typename T> struct Outcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;

  // Formats the stored exception with the app's own formatter, which yields texts such as
  // "ApiException(500): database locked".
  [[nodiscard]] std::string errorText() const { return services::errorText(error).toStdString(); }
  // Rethrows the stored exception and reports whether it can be caught as E, so subclasses of E
  // also count. With no error nothing is thrown and the result is false.
  template <typename E> [[nodiscard]] bool failedWith() const {
    try {
      if (error) {
        std::rethrow_exception(error);
      }
    } catch (const E&) {
      return true;
    } catch (...) {
    }
    return false;
  }
};

// The task returned here is dropped by `start`. The shared_ptr keeps `out` alive for whichever of
// the coroutine or the test lets go last.
template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    out->value.emplace(co_await std::move(task));
  } catch (...) {
    out->error = std::current_exception();
  }
  // Set last, so a waiter that sees `done` also sees the value or the error already in place.
  out->done = true;
}

// Same as `capture` for tasks with no result, since `std::optional<void>` cannot exist.
QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<Outcome<Done>> out) {
  try {
    co_await std::move(task);
    out->value.emplace();
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

// Starts the task; the caller waits with `finish` (or inspects it while running).
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
  auto out = std::make_shared<Outcome<T>>();
  // The handle is discarded on purpose; the outcome is the only channel back to the test.
  capture(std::move(task), out);
  return out;
}

// Non-template overload, so that overload resolution picks `captureVoid` for `QCoro::Task<>`.
std::shared_ptr<Outcome<Done>> start(QCoro::Task<> task) {
  auto out = std::make_shared<Outcome<Done>>();
  captureVoid(std::move(task), out);
  return out;
}

// Waits up to `timeout` for completion. On expiry it records a non-fatal failure and still returns
// the outcome, whose `value` and `error` are then both empty, so later ASSERTs on `value` stop the
// test.
template <typename T>
std::shared_ptr<Outcome<T>> finish(std::shared_ptr<Outcome<T>> out,
                                   std::chrono::milliseconds timeout = 15s) {
  EXPECT_TRUE(test_support::waitUntil([&] { return out->done; }, timeout)) << "never completed";
  return out;
}

// Start and wait in one step with the default 15-second limit; the `start` overload is chosen by
// the task's type.
template <typename Task> auto run(Task task) {
  return finish(start(std::move(task)));
}

// Default config with only the port and admin token replaced; an empty token means no
// Authorization header is sent.
models::AppConfig configFor(int port, const QString& token = {}) {
  return models::AppConfig().copyWith({.port = port, .adminToken = token});
}

// Each test gets a fresh server on its own port; `api()` builds a new service for every call.
class ApiServiceTest : public ::testing::Test {
protected:
  ApiTestServer server;
  [[nodiscard]] ApiService api(const QString& token = {}) const {
    return ApiService(configFor(server.port(), token));
  }
  // Most recent request seen by the server. If there is none, the test is marked failed and an
  // empty record is returned, so the header checks that follow fail instead of reading past the
  // end.
  [[nodiscard]] ApiTestServer::Received last() const {
    const auto all = server.received();
    EXPECT_FALSE(all.empty());
    return all.empty() ? ApiTestServer::Received{} : all.back();
  }
};

TEST_F(ApiServiceTest, HeadersCarryTheTokenOnlyWhenThereIsOne) {
  server.answer("GET", "/api/v1/health", {200, R"({"status":"ok"})"});

  ASSERT_TRUE(run(api().health())->value);
  EXPECT_FALSE(last().has("Authorization"));
  EXPECT_EQ(last().header("Accept"), "application/json");

  ASSERT_TRUE(run(api("s3cret-token").health())->value);
  EXPECT_EQ(last().header("Authorization"), "Bearer s3cret-token");
  EXPECT_EQ(last().header("Accept"), "application/json");

  // Spaces are sent as stored: inside the value they reach the server intact.
  ASSERT_TRUE(run(api("  a b  ").health())->value);
  // `rfind(prefix, 0) == 0` is a prefix test: only "Bearer", three spaces and "a b" are checked,
  // and the trailing spaces are left unchecked.
  EXPECT_EQ(last().header("Authorization").rfind("Bearer   a b", 0), 0U)
      << last().header("Authorization");

  // A token of three spaces is not trimmed or treated as absent: "Bearer " plus the three spaces
  // gives four spaces in all.
  const ApiService::Headers expected = {{"Authorization", "Bearer    "},
                                        {"Accept", "application/json"}};
  EXPECT_EQ(api("   ").authHeaders(), expected);
  EXPECT_EQ(api().authHeaders(), (ApiService::Headers{{"Accept", "application/json"}}));
}

TEST_F(ApiServiceTest, TokenWithALineBreakIsRefusedBeforeAnythingIsSent) {
  const auto out = run(api("abc\r\nX-Injected: 1").health());
  EXPECT_TRUE(out->failedWith<models::ArgumentError>()) << out->errorText();
  // Nothing reached the server, so the line-break check happens before any network I/O.
  EXPECT_TRUE(server.received().empty());
}

TEST_F(ApiServiceTest, QueryStringsAreExactAndInOrder) {
  server.answer("GET", "/api/v1/dashboard", {200, "{}"});
  server.answer("GET", "/api/v1/tasks", {200, "{}"});
  // 2026-12-14 11:09:10.123456 UTC. The default filter's `forQuery(now)` yields `from` one day
  // earlier, 2026-12-13T11:09:10.123456Z, with each colon sent as %3A.
  const auto now =
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 11h + 9min + 10s + 123456us;
  const DashboardFilters all(DashboardRange::all);
  const DashboardFilters day = DashboardFilters().copyWith({.sourceTool = "cursor"}).forQuery(now);
  const DashboardFilters odd =
      DashboardFilters(DashboardRange::all).copyWith({.sourceTool = "a b+c", .model = "é/&=~-._!"});

  ASSERT_TRUE(run(api().dashboard(all))->value);
  EXPECT_EQ(last().target, "/api/v1/dashboard");
  ASSERT_TRUE(run(api().dashboard(day))->value);
  EXPECT_EQ(last().target,
            "/api/v1/dashboard?from=2026-12-13T11%3A09%3A10.123456Z&sourceTool=cursor");
  ASSERT_TRUE(run(api().dashboard(odd))->value);
  EXPECT_EQ(last().target, "/api/v1/dashboard?sourceTool=a+b%2Bc&model=%C3%A9%2F%26%3D~-._%21");

  ASSERT_TRUE(run(api().tasks(day, 2))->value);
  EXPECT_EQ(last().target, "/api/v1/tasks?from=2026-12-13T11%3A09%3A10.123456Z"
                           "&sourceTool=cursor&page=2&size=80");
  // Page 0 is still sent, and size stays 80 in both task requests.
  ASSERT_TRUE(run(api().tasks(all, 0))->value);
  EXPECT_EQ(last().target, "/api/v1/tasks?page=0&size=80");
}

TEST_F(ApiServiceTest, TaskIdIsEncodedAsOnePathComponent) {
  // The server routes on the decoded path, so this route matches even though the target on the
  // wire is percent-encoded.
  server.answer("GET", "/api/v1/tasks/a/b c", {200, R"({"id": "a/b c"})"});
  const auto out = run(api().task("a/b c"));
  ASSERT_TRUE(out->value) << out->errorText();
  EXPECT_EQ(out->value->id, "a/b c");
  EXPECT_EQ(last().target, "/api/v1/tasks/a%2Fb%20c");

  // Unlike the query encoding, `encodeUriComponent` leaves !*'() unescaped. It escapes ':' '?' '#'
  // '%' '+' and non-ASCII characters.
  EXPECT_EQ(ApiService::encodeUriComponent("cursor:x!*'()~-_.é?#%+"),
            "cursor%3Ax!*'()~-_.%C3%A9%3F%23%25%2B");
  // No route exists, so this gets a 404; only the request target is checked.
  run(api().task("cursor:x!*'()~é?#"));
  EXPECT_EQ(last().target, "/api/v1/tasks/cursor%3Ax!*'()~%C3%A9%3F%23");
}

TEST_F(ApiServiceTest, EveryEndpointUsesItsPathAndDecodesItsBody) {
  server.answer("GET", "/api/v1/health",
                {200, R"({"status":"ok","service":"m","collectors":true})"});
  server.answer("GET", "/api/v1/dashboard", {200, R"({"taskCount": 4, "byTool": [{"count": 1}]})"});
  server.answer("GET", "/api/v1/tasks",
                {200, R"({"items": [{"id": "c:1", "source_tool": "cursor"}], "totalCount": 9})"});
  server.answer("GET", "/api/v1/tasks/c:1",
                {200, R"({"id": "c:1", "timeline": [{"eventType": "EDIT"}]})"});
  server.answer("GET", "/api/v1/agents", {200, R"([{"id": "a1", "name": "n"}, {"id": "a2",
                                                   "name": "m"}])"});
  server.answer("GET", "/api/v1/collectors", {200, R"({"running": true, "collectors": ["x"]})"});
  server.answer("GET", "/api/v1/mcp/config", {200, R"({"command": "node", "args": [1]})"});
  // WARP is null here, yet the decoded map below holds {"*.jsonl", "jsonl"} for it.
  server.answer(
      "GET", "/api/v1/collectors/config",
      {200, R"({"WARP": null, "AIDER": {"filePattern": "*.md", "format": "plaintext"}})"});
  // An empty 204 with no Content-Type must count as success for the save.
  server.answer("PUT", "/api/v1/collectors/config", {204, "", ""});

  const ApiService client = api("tok");
  EXPECT_TRUE(run(client.health())->value->isOk());
  EXPECT_EQ(run(client.dashboard(DashboardFilters(DashboardRange::all)))->value->taskCount, 4);
  const auto page = run(client.tasks(DashboardFilters(DashboardRange::all), 0));
  ASSERT_TRUE(page->value);
  EXPECT_EQ(page->value->totalCount, 9);
  EXPECT_EQ(page->value->items.at(0).sourceTool, "cursor");
  EXPECT_EQ(run(client.task("c:1"))->value->timeline.at(0).eventType, "EDIT");
  const auto agents = run(client.agents());
  ASSERT_TRUE(agents->value);
  ASSERT_EQ(agents->value->size(), 2U);
  EXPECT_EQ(agents->value->at(1).id, "a2");
  EXPECT_TRUE(run(client.collectors())->value->running);
  EXPECT_EQ(run(client.mcpConfig())->value->args, QStringList{"1"});
  const auto configs = run(client.collectorConfigs());
  ASSERT_TRUE(configs->value);
  EXPECT_EQ(*configs->value, (models::CollectorConfigMap{{"WARP", {"*.jsonl", "jsonl"}},
                                                         {"AIDER", {"*.md", "plaintext"}}}));

  const auto saved = run(
      client.saveCollectorConfigs({{"CURSOR", {"*.json", "jsonl"}}, {"AIDER", {"", "plaintext"}}}));
  EXPECT_TRUE(saved->value) << saved->errorText();
  const auto put = last();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.target, "/api/v1/collectors/config");
  EXPECT_EQ(put.header("Content-Type"), "application/json");
  EXPECT_EQ(put.header("Authorization"), "Bearer tok");
  EXPECT_EQ(put.header("Accept"), "application/json");
  // Compact JSON, keys in the order given (CURSOR before AIDER), and the empty filePattern is kept
  // rather than dropped.
  EXPECT_EQ(put.body, R"({"CURSOR":{"filePattern":"*.json","format":"jsonl"},)"
                      R"("AIDER":{"filePattern":"","format":"plaintext"}})");

  // Every GET made above must carry the token and must never carry a Content-Type.
  for (const auto& request : server.received()) {
    if (request.method == "GET") {
      EXPECT_FALSE(request.has("Content-Type")) << request.target;
      EXPECT_EQ(request.header("Authorization"), "Bearer tok") << request.target;
    }
  }
}

TEST_F(ApiServiceTest, StatusesOfFourHundredAndMoreBecomeApiExceptions) {
  server.answer("GET", "/api/v1/dashboard", {401, "token mismatch", "text/plain"});
  server.answer("PUT", "/api/v1/collectors/config", {401, "token mismatch", "text/plain"});
  server.answer("GET", "/api/v1/collectors", {500, "", ""});
  server.answer("GET", "/api/v1/mcp/config", {500, "database locked", "text/plain"});
  server.answer("GET", "/api/v1/agents", {403, "Zugriff verweigert für Gäste", "text/plain"});

  const auto get401 = run(api().dashboard(DashboardFilters()));
  // For the dashboard GET the server's body is replaced by `kUnauthorizedMessage`, while the 401
  // on the PUT below keeps the server's "token mismatch".
  EXPECT_EQ(get401->errorText(), "ApiException(401): Unauthorized — paste admin token in Settings "
                                 "(manager/data/admin-token)");
  ASSERT_TRUE(get401->failedWith<ApiException>());
  try {
    std::rethrow_exception(get401->error);
  } catch (const ApiException& e) {
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(e.message(), ApiService::kUnauthorizedMessage);
  }

  EXPECT_EQ(run(api().saveCollectorConfigs({}))->errorText(), "ApiException(401): token mismatch");
  EXPECT_EQ(run(api().collectors())->errorText(), "ApiException(500): ");
  EXPECT_EQ(run(api().mcpConfig())->errorText(), "ApiException(500): database locked");
  EXPECT_EQ(run(api().agents())->errorText(), "ApiException(403): Zugriff verweigert für Gäste");
  // No route: the test server's 404 with an empty body.
  EXPECT_EQ(run(api().task("nope"))->errorText(), "ApiException(404): ");
  // A 401 is never retried.
  EXPECT_EQ(server.received().size(), 6U);
}

TEST_F(ApiServiceTest, BodiesOfTheWrongShapeFailToDecode) {
  struct Case {
    const char* path;
    ApiTestServer::Answer answer;
  };
  const std::vector<Case> cases = {
      {"/api/v1/health", {204, "", ""}},
      {"/api/v1/health", {200, "", "application/json"}},
      {"/api/v1/health", {200, "not json", "text/plain"}},
      {"/api/v1/health", {200, "[]"}},
      {"/api/v1/health", {200, R"({"status": "ok", "service": 1})"}},
      {"/api/v1/health", {200, R"({"status": "ok", "collectors": "yes"})"}},
      {"/api/v1/health", {200, R"({"status": 1})"}},
      {"/api/v1/agents", {200, R"({"id": "a", "name": "n"})"}},
      {"/api/v1/agents", {200, R"([{"id": "a", "name": "n"}, 1])"}},
      {"/api/v1/agents", {200, R"([{"id": "a"}])"}},
      {"/api/v1/collectors", {200, R"({"running": "true"})"}},
      {"/api/v1/mcp/config", {200, "[]"}},
      {"/api/v1/collectors/config", {200, R"({"AIDER": {"filePattern": 3}})"}},
      {"/api/v1/collectors/config", {204, "", ""}},
  };
  // `answer` overwrites the entry for the same method and path, so each iteration sees only its
  // own case on the shared server.
  for (const Case& c : cases) {
    server.answer("GET", c.path, c.answer);
    const ApiService client = api();
    std::string error;
    bool decodeError = false;
    const std::string path = c.path;
    // Dispatch by path, because each endpoint returns a different result type.
    if (path == "/api/v1/health") {
      const auto out = run(client.health());
      decodeError = out->failedWith<models::DecodeError>();
      error = out->errorText();
    } else if (path == "/api/v1/agents") {
      const auto out = run(client.agents());
      decodeError = out->failedWith<models::DecodeError>();
      error = out->errorText();
    } else if (path == "/api/v1/collectors") {
      const auto out = run(client.collectors());
      decodeError = out->failedWith<models::DecodeError>();
      error = out->errorText();
    } else if (path == "/api/v1/mcp/config") {
      const auto out = run(client.mcpConfig());
      decodeError = out->failedWith<models::DecodeError>();
      error = out->errorText();
    } else {
      const auto out = run(client.collectorConfigs());
      decodeError = out->failedWith<models::DecodeError>();
      error = out->errorText();
    }
    EXPECT_TRUE(decodeError) << c.path << " " << c.answer.status << " " << c.answer.body << ": "
                             << error;
  }
}

TEST_F(ApiServiceTest, HealthStatusIsOkOnlyForExactlyOk) {
  struct Case {
    const char* body;
    const char* status;
    bool ok;
  };
  // A missing or null status decodes as "unknown", and the comparison with "ok" is case-sensitive.
  for (const Case& c : std::vector<Case>{{R"({"status":"ok"})", "ok", true},
                                         {"{}", "unknown", false},
                                         {R"({"status":null})", "unknown", false},
                                         {R"({"status":"OK"})", "OK", false},
                                         {R"({"status":"degraded"})", "degraded", false}}) {
    server.answer("GET", "/api/v1/health", {200, c.body});
    const auto out = run(api().health());
    ASSERT_TRUE(out->value) << c.body << ": " << out->errorText();
    EXPECT_EQ(out->value->status, c.status);
    EXPECT_EQ(out->value->isOk(), c.ok) << c.body;
  }
}

TEST_F(ApiServiceTest, BodiesWithoutACharsetAreUtf8AndANamedCharsetIsHonoured) {
  const std::string utf8Body = R"({"id": "c:1", "title": "Fix Zoë’s naïve 日本 tëst 😀"})";
  // Built from separate pieces so the hex escapes end where intended; "\xDFe" would be read as one
  // escape, because 'e' is a hex digit.
  const std::string latin1Body = std::string(R"({"id": "c:2", "title": "Gr)") + '\xFC' +
                                 std::string("\xDF") + R"(e"})"; // Grüße in Latin-1
  struct Case {
    std::string path, body, contentType;
    QString title;
  };
  const std::vector<Case> cases = {
      {"/api/v1/tasks/c:1", utf8Body, "application/json",
       QString::fromUtf8("Fix Zoë’s naïve 日本 tëst 😀")},
      {"/api/v1/tasks/c:1", utf8Body, "", QString::fromUtf8("Fix Zoë’s naïve 日本 tëst 😀")},
      {"/api/v1/tasks/c:1", utf8Body, "application/json; charset=UTF-8",
       QString::fromUtf8("Fix Zoë’s naïve 日本 tëst 😀")},
      {"/api/v1/tasks/c:2", latin1Body, "application/json; charset=\"ISO-8859-1\"",
       QString::fromUtf8("Grüße")},
  };
  for (const Case& c : cases) {
    server.answer("GET", c.path, {200, c.body, c.contentType});
    // `substr(14)` drops the 14 characters of "/api/v1/tasks/", leaving the task id such as "c:1".
    const auto out = run(api().task(QString::fromStdString(c.path.substr(14))));
    ASSERT_TRUE(out->value) << c.contentType << ": " << out->errorText();
    EXPECT_EQ(out->value->title, c.title) << c.contentType;
  }
  // Latin-1 bytes without a charset are not UTF-8: a decoding error, not garbled text.
  server.answer("GET", "/api/v1/tasks/c:2", {200, latin1Body, "application/json"});
  EXPECT_TRUE(run(api().task("c:2"))->failedWith<models::DecodeError>());
}

// The service is destroyed inside the block before the request finishes, yet the outcome still
// receives the decoded body.
TEST_F(ApiServiceTest, ARequestOutlivesTheServiceThatStartedIt) {
  server.answer("GET", "/api/v1/dashboard", {200, R"({"taskCount": 3})"});
  std::shared_ptr<Outcome<models::AgenticDashboard>> out;
  {
    const ApiService client = api();
    out = start(client.dashboard(DashboardFilters()));
  }
  finish(out);
  ASSERT_TRUE(out->value) << out->errorText();
  EXPECT_EQ(out->value->taskCount, 3);
}

// Listening and then closing yields a local port that, for the moment, has nothing listening on
// it.
TEST(ApiServiceNetwork, ConnectionRefusedPassesThroughAsATransportError) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const int port = probe.serverPort();
  probe.close();

  QElapsedTimer clock;
  clock.start();
  const auto out = run(ApiService(configFor(port)).health());
  // Under four seconds shows the refusal is reported at once rather than by waiting for a
  // time-out.
  EXPECT_LT(clock.elapsed(), 4'000);
  ASSERT_TRUE(out->failedWith<ApiTransportError>()) << out->errorText();
  EXPECT_FALSE(out->failedWith<ApiException>());
  EXPECT_NE(QString::fromStdString(out->errorText()).indexOf("refused", 0, Qt::CaseInsensitive), -1)
      << out->errorText();
}

// A server that accepts connections and never answers: health gives up after
// five seconds, every other request after ten. Generous windows; this checks
// which time-out applies, not how precise timers are.
TEST(ApiServiceNetwork, SilentServerTimesOutAfterFiveSecondsForHealthAndTenOtherwise) {
  // Accepts connections but never reads from them or writes to them, so every request can end only
  // by the client's time-out.
  QTcpServer silent;
  std::vector<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = silent.nextPendingConnection()) {
      held.push_back(socket); // owned by the server; read nothing, answer nothing
    }
  });
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const ApiService client(configFor(silent.serverPort()));

  QElapsedTimer clock;
  clock.start();
  const auto health = start(client.health());
  // Both requests start together, so one clock measures both time-outs.
  const auto agents = start(client.agents());

  finish(health, 20s);
  const qint64 healthMs = clock.elapsed();
  EXPECT_GE(healthMs, 4'500);
  EXPECT_LT(healthMs, 8'500);
  ASSERT_TRUE(health->failedWith<ApiTransportError>()) << health->errorText();
  try {
    std::rethrow_exception(health->error);
  } catch (const ApiTransportError& e) {
    EXPECT_TRUE(e.isTimeout()) << e.what();
  }
  // When health gave up after about five seconds, the ten-second agents request must still be
  // pending.
  EXPECT_FALSE(agents->done) << "the 10-second time-out ended early";

  finish(agents, 20s);
  const qint64 agentsMs = clock.elapsed();
  EXPECT_GE(agentsMs, 9'500);
  EXPECT_LT(agentsMs, 15'000);
  ASSERT_TRUE(agents->failedWith<ApiTransportError>()) << agents->errorText();
  EXPECT_NE(agents->errorText().find("timed out"), std::string::npos) << agents->errorText();
  // Both requests were abandoned: the client closed its connections.
  ASSERT_EQ(held.size(), 2U);
  // Both sockets reaching UnconnectedState shows the client closed each connection it gave up on.
  EXPECT_TRUE(test_support::waitUntil([&] {
    return std::all_of(held.begin(), held.end(), [](QTcpSocket* socket) {
      return socket->state() == QAbstractSocket::UnconnectedState;
    });
  }));
}

} // namespace
