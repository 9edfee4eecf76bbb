/*
 * Tests the application's provider graph end to end against a local HTTP test server and the
 * AppGraph world. Each test seeds a stored configuration, builds a root Container from
 * graph.overrides(), keeps the health query subscribed and polls providers until they settle. The
 * tests check that readiness waits for the configuration and that saving it replaces the backend
 * supervisor. They also check that a token file is taken over only on a new readiness run, that a
 * load error reaches every query, that a page change reruns only the task list, and that a
 * replaced supervisor's manager is gone before the next one is launched.
 */
#include "app/providers/app_graph.h"
#include "app/services/api_test_server.h"
#include "providers/app_providers.h"
#include "services/api_service.h"
#include "services/app_config_notifier.h"
#include "services/backend_service.h"
#include "services/error_text.h"
#include "state/container.h"
#include "support/await.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using models::AppConfig;
using services::BackendState;
using test_support::ApiTestServer;
using test_support::AppGraph;
using test_support::waitUntil;
using namespace std::chrono_literals;
namespace p = providers;

// The body served for every health probe; a test that needs nothing answering points the
// configuration at a free port instead.
constexpr const char* kHealthy = R"({"status":"ok","service":"quillmark-lite","collectors":true})";
constexpr const char* kTasks = R"({"tasks":[],"total":0,"page":0,"size":80})";

class AppProvidersTest : public ::testing::Test {
protected:
  // Every endpoint the queries under test use gets a canned 200, so a query fails only when the
  // configuration is wrong or nothing listens at the port.
  AppProvidersTest() {
    server.answer("GET", "/api/v1/health", {200, kHealthy});
    server.answer("GET", "/api/v1/tasks", {200, kTasks});
    server.answer("GET", "/api/v1/dashboard", {200, "{}"});
    server.answer("GET", "/api/v1/agents", {200, "[]"});
    server.answer("GET", "/api/v1/collectors", {200, "{}"});
    server.answer("GET", "/api/v1/mcp/config", {200, "{}"});
  }

  // The configuration of an earlier run: the test server's address, auto-start off.
  [[nodiscard]] AppConfig stored() const {
    // With auto-start off, readiness never launches a manager, and the data folder under root
    // keeps token files inside the temporary world.
    return AppConfig().copyWith(
        {.port = server.port(), .autoStartBackend = false, .dataDir = graph.root + "/data"});
  }

  // Matches the path without its query string, so tasks requests for any page are counted
  // together.
  [[nodiscard]] std::size_t requests(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& received : server.received()) {
      count += received.path == path ? 1 : 0;
    }
    return count;
  }

  // Waits up to ten seconds for the cell to leave loading, with either data or an error; false
  // means it timed out.
  template <typename Cell> bool settled(state::Container& scope, const Cell& cell) {
    return waitUntil([&] { return !scope.read(cell).isLoading(); }, 10s);
  }

  ApiTestServer server;
  AppGraph graph;
};

TEST_F(AppProvidersTest, AManagerStartedOutsideIsReadyAndSavingUnchangedSettingsStartsAfresh) {
  graph.store(stored());
  state::Container scope(graph.overrides());
  // The empty listener only keeps the health query listened to for the whole test.
  const state::Subscription health = scope.listen(p::healthProvider, [] {});
  ASSERT_TRUE(waitUntil([&] { return scope.read(p::backendReadyProvider).hasData(); }, 10s));
  // true here means the probe reached the test server.
  EXPECT_TRUE(scope.read(p::backendReadyProvider).value());
  ASSERT_TRUE(settled(scope, p::healthProvider));
  ASSERT_TRUE(scope.read(p::healthProvider).value().has_value());
  EXPECT_TRUE(scope.read(p::healthProvider).value()->isOk());

  const auto first = scope.read(p::backendServiceProvider);
  EXPECT_EQ(first->state(), BackendState::running);
  // A null process means this supervisor launched nothing.
  EXPECT_EQ(first->process(), nullptr) << "nothing launched: the manager was already there";
  EXPECT_TRUE(graph.launches().empty());
  // Baseline for counting the probes that follow the save.
  const std::size_t probes = requests("/api/v1/health");

  // Saving the very same settings is a new value: a new supervisor, a new
  // readiness run on it, and the old supervisor stopped.
  auto* holder = scope.object(p::appConfigProvider);
  test_support::await(holder->update(*holder->value().dataOrNull()));
  ASSERT_TRUE(waitUntil(
      [&] {
        // All three are needed: a new supervisor can exist before its readiness run and health
        // check have finished.
        return scope.read(p::backendServiceProvider) != first &&
               scope.read(p::backendReadyProvider).hasData() &&
               !scope.read(p::healthProvider).isLoading();
      },
      10s));
  EXPECT_EQ(first->state(), BackendState::stopped);
  EXPECT_EQ(scope.read(p::backendServiceProvider)->state(), BackendState::running);
  // At least two more, not exactly two, because further polling may add probes.
  EXPECT_GE(requests("/api/v1/health"), probes + 2) << "the new readiness probe and health check";
}

TEST_F(AppProvidersTest, NothingAnsweringAndAutoStartOffIsNotReadyWithNoHealth) {
  // freePort gives a port where nothing listens, so the readiness probe fails.
  graph.store(stored().copyWith({.port = test_support::freePort()}));
  state::Container scope(graph.overrides());
  const state::Subscription health = scope.listen(p::healthProvider, [] {});
  ASSERT_TRUE(waitUntil([&] { return scope.read(p::backendReadyProvider).hasData(); }, 10s));
  EXPECT_FALSE(scope.read(p::backendReadyProvider).value());
  ASSERT_TRUE(settled(scope, p::healthProvider));
  // The health query turns a failed check into an empty optional rather than an error.
  EXPECT_FALSE(scope.read(p::healthProvider).value().has_value()) << "a failed check is none";
  EXPECT_EQ(scope.read(p::backendServiceProvider)->state(), BackendState::stopped);
  EXPECT_TRUE(graph.launches().empty());
}

TEST_F(AppProvidersTest, TheFirstReadinessCheckWaitsForTheConfiguration) {
  // The default record's address must never be probed, nor a manager
  // launched from it: the stored configuration points elsewhere.
  graph.installManager("healthy");
  graph.store(stored());
  // An engaged gate makes every credential read wait, which keeps the configuration loading.
  graph.credentials->gate.emplace();
  state::Container scope(graph.overrides());
  const state::Subscription health = scope.listen(p::healthProvider, [] {});
  // Half a second in which a probe or a launch from the default record would have shown up.
  test_support::spinFor(500ms);
  EXPECT_TRUE(scope.read(p::appConfigProvider).isLoading());
  EXPECT_EQ(requests("/api/v1/health"), 0u) << "nothing asked at the stored address yet";
  EXPECT_TRUE(graph.launches().empty()) << "nor a manager launched from the default record";
  // Releasing the gate lets the configuration finish; readiness then probes the stored address,
  // where the test server answers, so the installed manager is not launched.
  graph.credentials->gate->resolve(true);
  ASSERT_TRUE(waitUntil([&] { return scope.read(p::backendReadyProvider).hasData(); }, 10s));
  EXPECT_TRUE(scope.read(p::backendReadyProvider).value());
  EXPECT_TRUE(graph.launches().empty());
}

TEST_F(AppProvidersTest, AChangedTokenFileIsTakenOverAtTheNextReadinessRunOnly) {
  QDir().mkpath(graph.root + "/data");
  const auto writeToken = [&](const char* token) {
    QFile file(graph.root + "/data/admin-token");
    // A failed ASSERT here returns only from the lambda; the failure is still recorded for the
    // test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(token);
  };
  // Written with a trailing newline but expected back as "first-token", so the token as read has
  // the newline stripped.
  writeToken("first-token\n");
  graph.store(stored());
  state::Container scope(graph.overrides());
  const state::Subscription health = scope.listen(p::healthProvider, [] {});
  ASSERT_TRUE(waitUntil([&] { return scope.read(p::backendReadyProvider).hasData(); }, 10s));
  auto* holder = scope.object(p::appConfigProvider);
  EXPECT_EQ(holder->value().dataOrNull()->adminToken(), "first-token");
  EXPECT_EQ(scope.read(p::apiServiceProvider)->config().adminToken(), "first-token");

  writeToken("second-token");
  // With no readiness run in these 300 ms, the held configuration must still carry the first
  // token.
  test_support::spinFor(300ms);
  EXPECT_EQ(holder->value().dataOrNull()->adminToken(), "first-token") << "not before a check";
  const auto before = scope.read(p::backendServiceProvider);

  // A new readiness run rereads the token file; the test then waits for both the new token and a
  // new supervisor.
  scope.invalidate(p::backendReadyProvider);
  ASSERT_TRUE(
      waitUntil([&] { return holder->value().dataOrNull()->adminToken() == "second-token"; }, 10s));
  ASSERT_TRUE(waitUntil(
      [&] {
        return scope.read(p::backendServiceProvider) != before &&
               scope.read(p::backendReadyProvider).hasData() &&
               !scope.read(p::healthProvider).isLoading();
      },
      10s));
  EXPECT_EQ(scope.read(p::apiServiceProvider)->config().adminToken(), "second-token");
  // The taken-over token is also written to the credential store under this key.
  EXPECT_EQ(graph.credentials->items["quillmark_lite_admin_token_secure"], "second-token");
}

TEST_F(AppProvidersTest, ALoadErrorReachesEveryQuery) {
  // useTls as a string makes the load fail with an error that names the field.
  graph.storeText(R"({"useTls": "yes"})");
  state::Container scope(graph.overrides());
  // Read once so that the parameterised providers below are all built with the same filters.
  const models::DashboardFilters filters = scope.read(p::dashboardFiltersProvider);
  std::vector<state::Subscription> subscriptions;
  subscriptions.push_back(scope.listen(p::healthProvider, [] {}));
  subscriptions.push_back(scope.listen(p::dashboardProvider(filters), [] {}));
  subscriptions.push_back(scope.listen(p::tasksProvider(filters), [] {}));
  subscriptions.push_back(scope.listen(p::taskDetailProvider("cursor:1"), [] {}));
  subscriptions.push_back(scope.listen(p::agentsProvider, [] {}));
  subscriptions.push_back(scope.listen(p::collectorStatusProvider, [] {}));
  subscriptions.push_back(scope.listen(p::mcpConfigProvider, [] {}));
  ASSERT_TRUE(waitUntil([&] { return scope.read(p::appConfigProvider).hasError(); }, 10s));
  const QString text = services::errorText(scope.read(p::appConfigProvider).error());
  EXPECT_TRUE(text.contains("useTls")) << text.toStdString();

  // Compares error texts, so each query must fail with the configuration's own message.
  const auto failsWithIt = [&](const auto& value) {
    return value.hasError() && services::errorText(value.error()) == text;
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        return failsWithIt(scope.read(p::backendReadyProvider)) &&
               failsWithIt(scope.read(p::healthProvider)) &&
               failsWithIt(scope.read(p::dashboardProvider(filters))) &&
               failsWithIt(scope.read(p::tasksProvider(filters))) &&
               failsWithIt(scope.read(p::taskDetailProvider("cursor:1"))) &&
               failsWithIt(scope.read(p::agentsProvider)) &&
               failsWithIt(scope.read(p::collectorStatusProvider)) &&
               failsWithIt(scope.read(p::mcpConfigProvider));
      },
      10s));
  // With no configuration, building the API service throws.
  EXPECT_THROW((void)scope.read(p::apiServiceProvider), std::exception);
  // No address was ever known, so nothing was probed.
  EXPECT_EQ(requests("/api/v1/health"), 0u);
}

TEST_F(AppProvidersTest, ChangingTheTaskPageRunsOnlyTheTaskListAgain) {
  graph.store(stored());
  state::Container scope(graph.overrides());
  const models::DashboardFilters filters = scope.read(p::dashboardFiltersProvider);
  const state::Subscription health = scope.listen(p::healthProvider, [] {});
  const state::Subscription dashboard = scope.listen(p::dashboardProvider(filters), [] {});
  const state::Subscription tasks = scope.listen(p::tasksProvider(filters), [] {});
  ASSERT_TRUE(waitUntil(
      [&] {
        return scope.read(p::backendReadyProvider).hasData() &&
               scope.read(p::dashboardProvider(filters)).hasData() &&
               scope.read(p::tasksProvider(filters)).hasData();
      },
      10s));
  // Lets trailing requests from the first load arrive before the baseline counts are taken.
  test_support::spinFor(200ms);
  const std::size_t dashboards = requests("/api/v1/dashboard");
  const std::size_t probes = requests("/api/v1/health");

  // Only the task list should depend on the page number.
  scope.set(p::tasksPageProvider, std::int64_t{2});
  // The latest request must be a tasks request whose target carries page=2.
  ASSERT_TRUE(waitUntil([&] {
    const auto all = server.received();
    return !all.empty() && all.back().path == "/api/v1/tasks" &&
           all.back().target.find("page=2") != std::string::npos;
  }));
  ASSERT_TRUE(settled(scope, p::tasksProvider(filters)));
  // Gives a wrongful dashboard or health rerun time to show up in the counts.
  test_support::spinFor(200ms);
  EXPECT_EQ(requests("/api/v1/dashboard"), dashboards);
  EXPECT_EQ(requests("/api/v1/health"), probes);
}

TEST_F(AppProvidersTest, ANewSupervisorProbesOnlyAfterTheOldOneStoppedItsManager) {
  // This manager answers "ok" but ignores SIGTERM, so it is still answering
  // for five seconds after its supervisor is replaced. Taking it for healthy
  // would leave the new supervisor with no manager once it is killed.
  graph.installManager("linger");
  // Nothing listens at the free port and auto-start is on, so readiness launches the installed
  // manager.
  graph.store(stored().copyWith({.port = test_support::freePort(), .autoStartBackend = true}));
  state::Container scope(graph.overrides());
  const state::Subscription health = scope.listen(p::healthProvider, [] {});
  ASSERT_TRUE(waitUntil([&] { return scope.read(p::backendReadyProvider).hasData(); }, 20s));
  ASSERT_TRUE(scope.read(p::backendReadyProvider).value());
  ASSERT_EQ(graph.launches().size(), 1u);
  // The first manager's pid, taken from the record it wrote.
  const qint64 firstPid = graph.launches()[0].value("pid").toInteger();

  auto* holder = scope.object(p::appConfigProvider);
  // Re-saving the same settings replaces the supervisor; the lingering manager ignores SIGTERM, so
  // it has to be gone by other means before the next launch.
  test_support::await(holder->update(*holder->value().dataOrNull()));
  ASSERT_TRUE(waitUntil([&] { return graph.launches().size() == 2; }, 20s));
  // Checked as soon as the second launch is recorded.
  EXPECT_FALSE(test_support::processAlive(firstPid)) << "killed before the new one was launched";
  ASSERT_TRUE(waitUntil([&] { return scope.read(p::backendReadyProvider).hasData(); }, 20s));
  EXPECT_TRUE(scope.read(p::backendReadyProvider).value());
  // A held process shows that the new supervisor launched its own manager and did not take the
  // lingering one for healthy.
  EXPECT_NE(scope.read(p::backendServiceProvider)->process(), nullptr);
}

} // namespace
