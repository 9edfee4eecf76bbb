/*
 * Tests the home shell, which waits for the stored configuration, then shows a title bar, activity
 * rail, status bar and a page area that cross-fades between the dashboard, tasks, MCP and settings
 * pages. Some tests run against a port where nothing answers, some against a local test server,
 * and some against a manager process the app launches itself. Each builds a state container from
 * the app graph's overrides, sometimes replacing single providers such as health, the backend
 * supervisor or the config service. They cover page switching, the selected task, configuration
 * errors, the status chip's colour, refresh and relaunch.
 */
#include "app.h"
#include "app/providers/app_graph.h"
#include "app/services/api_test_server.h"
#include "components/cursor_activity_bar.h"
#include "components/cursor_list_tile.h"
#include "components/cursor_status_bar.h"
#include "components/cursor_status_item.h"
#include "components/cursor_title_bar.h"
#include "components/fade_switcher.h"
#include "components/loading_error.h"
#include "components/progress_spinner.h"
#include "components/status_chip.h"
#include "providers/app_providers.h"
#include "providers/backend_shutdowns.h"
#include "screens/dashboard_screen.h"
#include "screens/home_screen.h"
#include "screens/mcp_screen.h"
#include "screens/settings_screen.h"
#include "screens/tasks/task_detail_view.h"
#include "screens/tasks/task_list_view.h"
#include "screens/tasks_screen.h"
#include "services/app_config_notifier.h"
#include "services/config_service.h"
#include "services/credential_store.h"
#include "services/settings_preferences_store.h"
#include "state/container.h"
#include "support/await.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using models::AppConfig;
using screens::HomeScreen;
using test_support::AppGraph;
using test_support::waitUntil;
using namespace std::chrono_literals;

// A configuration whose manager is nowhere: no answer, no launch.
AppConfig unreachable() {
  // A free port with autostart off: health requests find no listener and nothing is launched.
  return AppConfig().copyWith({.port = test_support::freePort(), .autoStartBackend = false});
}

// A shell over an unreachable manager; the shell still appears, since it does not wait for a
// manager.
class HomeScreenTest : public ::testing::Test {
protected:
  // The wait is for the shell to replace the loading view once the stored configuration is read.
  HomeScreenTest() {
    graph.store(unreachable());
    home.resize(1280, 800);
    home.show();
    EXPECT_TRUE(waitUntil([&] { return home.currentView() == home.shell(); }));
  }

  // index counts activity-bar entries; kSettingsPage and the like name them.
  void clickEntry(int index) {
    QWidget* entry = home.activityBar()->entry(index);
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
  }

  // True once the page area has finished its cross-fade.
  bool settled() { return !home.pageArea()->isAnimating(); }

  // Null when the shown page is of another type.
  template <typename Page> Page* currentPage() {
    return dynamic_cast<Page*>(home.pageArea()->currentPage());
  }

  AppGraph graph;
  state::Container scope{graph.overrides()};
  HomeScreen home{scope};
};

TEST_F(HomeScreenTest, StartsOnTheDashboardWithNoTask) {
  // Index 0 is the dashboard, and page keys are "page_" followed by the index.
  EXPECT_EQ(home.pageIndex(), 0);
  EXPECT_FALSE(home.selectedTaskId().has_value());
  EXPECT_EQ(home.titleBar()->title(), "Dashboard");
  EXPECT_NE(currentPage<screens::DashboardScreen>(), nullptr);
  EXPECT_EQ(home.pageArea()->currentKey(), "page_0");
}

TEST_F(HomeScreenTest, SelectingAnEntryRetitlesAtOnceAndCrossFadesThePage) {
  clickEntry(HomeScreen::kSettingsPage);

  // The title changes before any frame of the fade.
  EXPECT_EQ(home.titleBar()->title(), "Settings");
  // The key switches at once to the new page.
  EXPECT_EQ(home.pageArea()->currentKey(), "page_3");
  ASSERT_TRUE(home.pageArea()->isAnimating());
  // A QPointer becomes null when the outgoing page is deleted, which is how the end of the fade is
  // checked.
  QPointer<QWidget> outgoing = home.pageArea()->outgoingPage();
  ASSERT_NE(dynamic_cast<screens::DashboardScreen*>(outgoing.data()), nullptr);
  EXPECT_NE(currentPage<screens::SettingsScreen>(), nullptr);

  // Half-way through, both pages are partly visible.
  ASSERT_TRUE(
      waitUntil([&] { return home.pageArea()->currentPage()->graphicsEffect() != nullptr; }));
  test_support::spinFor(std::chrono::milliseconds(100));
  // 100 ms in, either the fade is still running or it has already ended and deleted the old page.
  EXPECT_TRUE(home.pageArea()->isAnimating() || outgoing.isNull());

  ASSERT_TRUE(waitUntil([&] { return settled(); }, std::chrono::seconds(2)));
  EXPECT_TRUE(outgoing.isNull()) << "the old page is gone once the fade ends";
  // After the fade the effect is removed from the page.
  EXPECT_EQ(home.pageArea()->currentPage()->graphicsEffect(), nullptr);
}

TEST_F(HomeScreenTest, TasksPageKeepsItsOpenTaskOnlyWhileItIsShown) {
  clickEntry(HomeScreen::kTasksPage);
  auto* tasks = currentPage<screens::TasksScreen>();
  ASSERT_NE(tasks, nullptr);
  ASSERT_TRUE(waitUntil([&] { return settled(); }));

  // Opening a task records its id on both the page and the shell without a page switch.
  tasks->openTask(QStringLiteral("claude:4f2a"));
  EXPECT_EQ(home.selectedTaskId(), QStringLiteral("claude:4f2a"));
  EXPECT_EQ(tasks->selectedTaskId(), QStringLiteral("claude:4f2a"));
  EXPECT_EQ(currentPage<screens::TasksScreen>(), tasks) << "same page, no new page";
  EXPECT_FALSE(home.pageArea()->isAnimating());

  // Selecting "Tasks" again keeps the task open.
  clickEntry(HomeScreen::kTasksPage);
  EXPECT_EQ(home.selectedTaskId(), QStringLiteral("claude:4f2a"));
  EXPECT_EQ(currentPage<screens::TasksScreen>(), tasks);

  // Going elsewhere and back shows the list.
  clickEntry(HomeScreen::kMcpPage);
  // Leaving the tasks page clears the selection.
  EXPECT_FALSE(home.selectedTaskId().has_value());
  EXPECT_NE(currentPage<screens::McpScreen>(), nullptr);
  clickEntry(HomeScreen::kTasksPage);
  auto* again = currentPage<screens::TasksScreen>();
  ASSERT_NE(again, nullptr);
  // The tasks page shown on return starts with no task open.
  EXPECT_FALSE(again->selectedTaskId().has_value());

  // Back from a task clears it.
  again->openTask(QStringLiteral("cursor:1"));
  // back() clears both the page's and the shell's selection.
  again->back();
  EXPECT_FALSE(home.selectedTaskId().has_value());
  EXPECT_FALSE(again->selectedTaskId().has_value());
}

TEST_F(HomeScreenTest, PageIndexOutsideTheFourShowsAnEmptyPage) {
  // Only indexes 0 to 3 have pages; 7 gives an empty title and a bare page with no children.
  home.selectPage(7);
  EXPECT_EQ(home.titleBar()->title(), "");
  QWidget* page = home.pageArea()->currentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(dynamic_cast<screens::DashboardScreen*>(page), nullptr);
  EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
}

TEST(ShellRenderTest, WindowShowsTheCanvasAndTheSelectedEntry) {
  AppGraph graph;
  graph.store(unreachable());
  state::Container scope(graph.overrides());
  QuillmarkLiteApp window(*qApp, scope);
  // The window builds its own home screen; the shell must be up before the window is shown.
  ASSERT_TRUE(waitUntil([&] { return window.home()->currentView() == window.home()->shell(); }));
  EXPECT_EQ(window.windowTitle(), "Quillmark Lite");
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
  // Flushes pending layout and paint events before rendering.
  QApplication::processEvents();

  const QImage image = test_support::render(window);
  test_support::saveForEyes(image, QStringLiteral("shell.png"));
  ASSERT_EQ(image.size(), QSize(1280, 800));

  // The page area, away from every glow, is the bare canvas.
  const QRgb canvas = image.pixel(700, 500);
  EXPECT_TRUE(test_support::near(canvas, theme::kDarkPalette.canvas, 1))
      << test_support::hex(canvas).toStdString();

  // The selected entry is tinted with the accent fill over what lies behind it.
  QWidget* entry = window.home()->activityBar()->entry(0);
  // One point near the entry's right edge and one 4 pixels left of the entry; the expected colour
  // is the accent fill blended over the background read at the second.
  const QPoint inside = entry->mapTo(&window, QPoint(entry->width() - 8, entry->height() / 2));
  const QPoint beside = entry->mapTo(&window, QPoint(-4, entry->height() / 2));
  const QRgb expected = test_support::blend(theme::fixed::kAccentFill, image.pixel(beside));
  EXPECT_TRUE(test_support::near(image.pixel(inside), expected))
      << test_support::hex(image.pixel(inside)).toStdString() << " vs "
      << test_support::hex(expected).toStdString();

  // The rail is 220 wide; the bars are 48 and 28 high.
  EXPECT_EQ(window.home()->activityBar()->width(), 220);
  EXPECT_EQ(window.home()->titleBar()->height(), 48);
  EXPECT_EQ(window.home()->statusBar()->height(), 28);
}

} // namespace

namespace {

// A credential store whose reads wait until the test opens the gate.
class Gate final : public QObject {
  Q_OBJECT
signals:
  // Emitting it resumes every read waiting on it.
  void opened();
};

// read suspends until the gate opens and then reports no stored secret; write and remove do
// nothing, so the test decides when configuration loading may finish.
class GatedCredentialStore final : public services::CredentialStore {
public:
  QCoro::Task<std::optional<QString>> read(QString /*key*/) override {
    co_await qCoro(&gate, &Gate::opened);
    co_return std::nullopt;
  }
  QCoro::Task<> write(QString /*key*/, QString /*secret*/) override { co_return; }
  QCoro::Task<> remove(QString /*key*/) override { co_return; }

  Gate gate;
};

class ShellConfigurationTest : public ::testing::Test {
protected:
  // A null storedConfig leaves the config key unset; otherwise the JSON is written to a prefs file
  // in the temp dir before the service reads it.
  std::unique_ptr<state::Container> scopeWith(const char* storedConfig) {
    auto prefs = std::make_shared<services::SettingsPreferencesStore>(dir.path() + "/prefs.conf");
    if (storedConfig != nullptr) {
      prefs->writeText(QString::fromLatin1(services::ConfigService::kConfigKey),
                       QString::fromLatin1(storedConfig));
    }
    // HOME and the current directory are both the temp dir in the context given to the config
    // service and the backend.
    utils::PlatformContext context;
    context.environment.insert("HOME", dir.path());
    context.currentDir = dir.path();
    auto service =
        std::make_shared<services::ConfigService>(prefs, creds, [context] { return context; });
    // Only the config service and platform context are replaced; every other provider keeps its
    // default.
    return std::make_unique<state::Container>(std::vector<state::Override>{
        providers::configServiceProvider.overrideWith([service](state::Ref&) { return service; }),
        providers::platformContextProvider.overrideWith(
            [context](state::Ref&) -> services::BackendService::ContextProvider {
              return [context] { return context; };
            })});
  }

  // Removed with the fixture, taking the prefs file with it.
  QTemporaryDir dir;
  // Shared, so the test can open its gate after the service holds the store.
  std::shared_ptr<GatedCredentialStore> creds = std::make_shared<GatedCredentialStore>();
};

TEST_F(ShellConfigurationTest, WaitsForTheConfigurationThenShowsItsAddress) {
  auto scope = scopeWith(R"({"host":"127.0.0.1","port":1,"autoStartBackend":false})");
  HomeScreen home(*scope);
  home.resize(1280, 800);
  home.show();

  // Loading: only the progress indicator, no chrome.
  EXPECT_FALSE(home.shell()->isVisible());
  EXPECT_EQ(home.currentView()->findChildren<components::ProgressSpinner*>().size(), 1);
  // With nothing else drawn, the pixel at (40, 40) must be exactly the canvas colour.
  EXPECT_TRUE(
      test_support::near(test_support::render(home).pixel(40, 40), theme::fixed::kCanvas, 0));

  // The config read waits on the credential store, so the shell can only appear after this.
  emit creds->gate.opened();
  ASSERT_TRUE(waitUntil([&] { return home.currentView() == home.shell(); }));
  const auto items = home.shell()->findChildren<components::CursorStatusItem*>();
  const bool showsAddress = std::any_of(items.begin(), items.end(), [](auto* item) {
    return item->text() == QStringLiteral("http://127.0.0.1:1");
  });
  EXPECT_TRUE(showsAddress);
}

TEST_F(ShellConfigurationTest, AConfigurationThatCannotBeLoadedLeavesTheErrorWithoutRetry) {
  // useTls is given as a string, so the configuration cannot be loaded and the error text names
  // the key.
  auto scope = scopeWith("{\"useTls\": \"yes\"}");
  HomeScreen home(*scope);
  home.show();
  emit creds->gate.opened();

  ASSERT_TRUE(waitUntil([&] {
    return home.currentView() != home.shell() &&
           !home.currentView()->findChildren<components::LoadingError*>().isEmpty();
  }));
  auto* error = home.currentView()->findChildren<components::LoadingError*>().front();
  EXPECT_TRUE(error->text().contains("useTls")) << error->text().toStdString();
  // The error offers no retry, and the shell stays hidden.
  EXPECT_EQ(error->retryButton(), nullptr);
  EXPECT_FALSE(home.shell()->isVisible());
}

} // namespace

namespace {

using services::BackendService;
using services::BackendState;
using services::HealthStatus;
namespace p = providers;

// Completes at once with the given health answer, with no request made.
QCoro::Task<std::optional<HealthStatus>> fixedHealth(std::optional<HealthStatus> answer) {
  co_return answer;
}

// Completes at once with the given probe result.
QCoro::Task<bool> fixedProbe(bool healthy) {
  co_return healthy;
}

// Compares with the theme's colour for the given fixed value.
bool isColour(const components::StatusChip* chip, QRgb colour) {
  return chip->color() == theme::color(colour);
}

TEST(ShellStatusTest, ChipIsGreenOnlyWhenTheHealthAnswerOrElseTheSupervisorSaysSo) {
  AppGraph graph;
  graph.store(unreachable());
  const AppConfig config = unreachable();
  // A real supervisor over a fixed config, a probe that always gives the given result, and the
  // graph's platform context.
  const auto supervisor = [&](bool probe, bool autoStart) {
    const AppConfig used = config.copyWith({.autoStartBackend = autoStart});
    const utils::PlatformContext context = graph.context;
    return std::make_shared<BackendService>([used] { return used; },
                                            [probe](AppConfig) { return fixedProbe(probe); },
                                            [context] { return context; });
  };
  // One supervisor in each state, made by the real supervisor's own steps.
  auto stopped = supervisor(false, false);
  auto running = supervisor(true, false);
  EXPECT_TRUE(test_support::await(running->ensureRunning()));
  auto failed = supervisor(false, true); // nothing to launch
  EXPECT_FALSE(test_support::await(failed->ensureRunning()));
  // With a manager installed, start() leaves the supervisor in starting; launching keeps the
  // started task held.
  graph.installManager("never");
  auto starting = supervisor(false, true);
  auto launching = starting->start();
  ASSERT_EQ(starting->state(), BackendState::starting);

  struct Case {
    std::optional<QString> health;
    std::shared_ptr<BackendService> backend;
    bool green;
  };
  // Green rule: an "ok" health answer is always green, "starting" never is, and no answer is green
  // only while the supervisor is running.
  const std::vector<Case> cases{
      {"ok", stopped, true},          {"ok", starting, true},
      {"ok", running, true},          {"ok", failed, true},
      {"starting", stopped, false},   {"starting", starting, false},
      {"starting", running, false},   {"starting", failed, false},
      {std::nullopt, stopped, false}, {std::nullopt, starting, false},
      {std::nullopt, running, true},  {std::nullopt, failed, false},
  };
  // Each case gets its own container, with health and supervisor replaced, and its own home
  // screen.
  for (const Case& c : cases) {
    const std::optional<HealthStatus> answer =
        c.health ? std::optional<HealthStatus>(HealthStatus{*c.health}) : std::nullopt;
    const std::shared_ptr<BackendService> backend = c.backend;
    std::vector<state::Override> overrides = graph.overrides();
    overrides.push_back(
        p::healthProvider.overrideWith([answer](state::Ref&) { return fixedHealth(answer); }));
    overrides.push_back(
        p::backendServiceProvider.overrideWith([backend](state::Ref&) { return backend; }));
    state::Container scope(std::move(overrides));
    HomeScreen home(scope);
    const std::string what = c.health.value_or("none").toStdString() + " / " +
                             services::backendStateName(c.backend->state()).toStdString();
    // Waits for the health provider to settle before reading the chip.
    ASSERT_TRUE(waitUntil([&] { return !scope.read(p::healthProvider).isLoading(); })) << what;
    auto* chip = home.statusChip();
    EXPECT_EQ(chip->label(), "backend") << what;
    EXPECT_TRUE(isColour(chip, c.green ? theme::fixed::kSuccess : theme::fixed::kWarning)) << what;
    // The chip pulses exactly when it is green.
    EXPECT_EQ(chip->pulses(), c.green) << what;
  }
  // Its launch goes on probing a while after the stop; the supervisor's own
  // guard ends it quietly once the supervisor is gone.
  test_support::await(starting->stop());
  EXPECT_EQ(starting->state(), BackendState::stopped);
}

class ShellWithManagerTest : public ::testing::Test {
protected:
  // Empty bodies for tasks and dashboard are enough for the shell; the config points at the server
  // with autostart off.
  ShellWithManagerTest() {
    server.answer("GET", "/api/v1/health", {200, R"({"status":"ok"})"});
    server.answer("GET", "/api/v1/tasks", {200, "{}"});
    server.answer("GET", "/api/v1/dashboard", {200, "{}"});
    graph.store(AppConfig().copyWith({.port = server.port(), .autoStartBackend = false}));
  }

  // Counts received requests whose path matches exactly; the query plays no part.
  [[nodiscard]] std::size_t requests(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& received : server.received()) {
      count += received.path == path ? 1 : 0;
    }
    return count;
  }

  // Built only after the test has registered its extra routes.
  void showShell() {
    home = std::make_unique<HomeScreen>(scope);
    home->resize(1280, 800);
    home->show();
    ASSERT_TRUE(waitUntil([&] { return home->currentView() == home->shell(); }));
  }

  test_support::ApiTestServer server;
  AppGraph graph;
  state::Container scope{graph.overrides()};
  std::unique_ptr<HomeScreen> home;
};

TEST_F(ShellWithManagerTest, SubtitleIsTheShortIdUntilTheDetailArrivesThenItsLabel) {
  // The title has padding spaces; the subtitle shows it trimmed.
  server.answer("GET", "/api/v1/tasks/claude:4f2a",
                {200, R"({"id":"claude:4f2a","title":"  Fix the login  "})"});
  showShell();
  EXPECT_FALSE(home->titleBar()->subtitle().has_value());
  home->selectPage(HomeScreen::kTasksPage);
  auto* tasks = dynamic_cast<screens::TasksScreen*>(home->pageArea()->currentPage());
  ASSERT_NE(tasks, nullptr);

  tasks->openTask(QStringLiteral("claude:4f2a"));
  EXPECT_EQ(home->titleBar()->title(), "Tasks");
  // The short id is the part after the colon.
  EXPECT_EQ(home->titleBar()->subtitle(), QStringLiteral("4f2a")) << "while the detail loads";
  ASSERT_TRUE(
      waitUntil([&] { return home->titleBar()->subtitle() == QStringLiteral("Fix the login"); }));

  // A detail that fails keeps the short id.
  tasks->openTask(QStringLiteral("cursor:gone"));
  // No route answers this id, so its detail request fails.
  EXPECT_EQ(home->titleBar()->subtitle(), QStringLiteral("gone"));
  ASSERT_TRUE(waitUntil(
      [&] { return scope.read(p::taskDetailProvider(QStringLiteral("cursor:gone"))).hasError(); }));
  EXPECT_EQ(home->titleBar()->subtitle(), QStringLiteral("gone"));

  home->selectPage(HomeScreen::kMcpPage);
  // Pages other than Tasks have no subtitle.
  EXPECT_FALSE(home->titleBar()->subtitle().has_value());
}

TEST_F(ShellWithManagerTest, TheTasksPageOpensATaskFromTheListAndGoesBackToIt) {
  // Replaces the fixture's empty tasks answer with one row.
  server.answer("GET", "/api/v1/tasks",
                {200, R"({"items":[{"id":"claude:4f2a","title":"Fix the login",
                          "source_tool":"CLAUDE_CODE"}],"totalCount":1})"});
  server.answer("GET", "/api/v1/tasks/claude:4f2a",
                {200, R"({"id":"claude:4f2a","title":"Fix the login","timeline":[
                          {"eventType":"EDIT","occurredAt":"2025-03-07T09:00:00Z"}]})"});
  showShell();
  home->selectPage(HomeScreen::kTasksPage);
  auto* tasks = dynamic_cast<screens::TasksScreen*>(home->pageArea()->currentPage());
  ASSERT_NE(tasks, nullptr);
  // Re-read on each call, since the tasks screen swaps its views.
  const auto list = [&] {
    return qobject_cast<screens::tasks::TaskListView*>(tasks->currentView());
  };
  ASSERT_NE(list(), nullptr);
  // Rows are built once the list request returns.
  ASSERT_TRUE(waitUntil([&] { return list()->builtRow(0).has_value(); }));

  // A click on the row opens the task in place of the list.
  QTest::mouseClick(list()->builtRow(0)->tile, Qt::LeftButton);
  EXPECT_EQ(home->selectedTaskId(), QStringLiteral("claude:4f2a"));
  auto* detail = qobject_cast<screens::tasks::TaskDetailView*>(tasks->currentView());
  ASSERT_NE(detail, nullptr);
  // The detail view has its own loading state; this waits for its content.
  ASSERT_TRUE(waitUntil([&] { return detail->currentView() == detail->contentView(); }));
  EXPECT_EQ(detail->headerTitle(), "Fix the login");
  EXPECT_EQ(detail->timelineRows().size(), 1u);

  // Back: the selection is cleared and the list is shown again.
  QTest::mouseClick(detail->backButton(), Qt::LeftButton);
  EXPECT_FALSE(home->selectedTaskId().has_value());
  ASSERT_NE(list(), nullptr);
  EXPECT_FALSE(home->titleBar()->subtitle().has_value());
  ASSERT_TRUE(waitUntil([&] { return list()->builtRow(0).has_value(); }));
}

TEST_F(ShellWithManagerTest, RefreshFetchesThePagesAgainAndKeepsPageFiltersAndTask) {
  server.answer("GET", "/api/v1/tasks/claude:1", {200, R"({"id":"claude:1"})"});
  showShell();
  home->selectPage(HomeScreen::kTasksPage);
  dynamic_cast<screens::TasksScreen*>(home->pageArea()->currentPage())
      ->openTask(QStringLiteral("claude:1"));
  // What the dashboard and task pages watch.
  const models::DashboardFilters filters = scope.read(p::dashboardFiltersProvider);
  // Listening keeps these providers watched, as the pages themselves would.
  const state::Subscription dashboard = scope.listen(p::dashboardProvider(filters), [] {});
  // The task list is keyed by the same filters as the dashboard.
  const state::Subscription tasks = scope.listen(p::tasksProvider(filters), [] {});
  // Everything a refresh touches must have data before requests are counted.
  const auto settled = [&] {
    return scope.read(p::backendReadyProvider).hasData() &&
           scope.read(p::healthProvider).hasData() &&
           scope.read(p::dashboardProvider(filters)).hasData() &&
           scope.read(p::tasksProvider(filters)).hasData() &&
           scope.read(p::taskDetailProvider(QStringLiteral("claude:1"))).hasData();
  };
  ASSERT_TRUE(waitUntil(settled));
  // Lets late requests land so the counts below are a stable baseline.
  test_support::spinFor(200ms);
  const std::size_t health = requests("/api/v1/health");
  const std::size_t dashboards = requests("/api/v1/dashboard");
  const std::size_t lists = requests("/api/v1/tasks");
  const std::size_t details = requests("/api/v1/tasks/claude:1");

  QTest::mouseClick(home->activityBar()->refreshButton(), Qt::LeftButton);
  // The click marks the dashboard refreshing at once.
  EXPECT_TRUE(scope.read(p::dashboardProvider(filters)).isRefreshing());
  ASSERT_TRUE(waitUntil([&] {
    return requests("/api/v1/dashboard") == dashboards + 1 &&
           requests("/api/v1/tasks") == lists + 1 && settled();
  }));
  test_support::spinFor(200ms);
  EXPECT_EQ(requests("/api/v1/health"), health + 1) << "the health check, and no readiness probe";
  EXPECT_EQ(requests("/api/v1/tasks/claude:1"), details) << "the open task is not fetched again";
  EXPECT_EQ(home->pageIndex(), HomeScreen::kTasksPage);
  EXPECT_EQ(home->selectedTaskId(), QStringLiteral("claude:1"));
  EXPECT_TRUE(scope.read(p::dashboardFiltersProvider) == filters) << "the same filters instance";
}

TEST_F(ShellWithManagerTest, TheChipFollowsAManagerThatStopsAnsweringAndComesBack) {
  showShell();
  ASSERT_TRUE(waitUntil([&] {
    return home->statusChip()->pulses() && scope.read(p::backendReadyProvider).hasData() &&
           scope.read(p::healthProvider).hasData();
  }));
  test_support::spinFor(200ms);
  // Shortens the health re-check to 100 ms so several run within the 600 ms below.
  home->healthRecheckTimer()->setInterval(100ms);

  // While the answer matches the chip, nothing but the re-check is asked.
  int healthChanges = 0;
  // Counts health provider notifications; an unchanged answer must not notify.
  const state::Subscription watch = scope.listen(p::healthProvider, [&] { ++healthChanges; });
  test_support::spinFor(600ms);
  EXPECT_EQ(healthChanges, 0);
  EXPECT_TRUE(home->statusChip()->pulses());

  // A manager it did not launch goes away: readiness runs again, the chip turns amber.
  server.answer("GET", "/api/v1/health", {503, "gone"});
  ASSERT_TRUE(waitUntil([&] { return !home->statusChip()->pulses(); }));
  EXPECT_TRUE(isColour(home->statusChip(), theme::fixed::kWarning));
  ASSERT_TRUE(waitUntil([&] { return scope.read(p::backendReadyProvider).hasData(); }));
  // Readiness has rerun and now yields false.
  EXPECT_FALSE(scope.read(p::backendReadyProvider).value());

  // It answers again: green again.
  server.answer("GET", "/api/v1/health", {200, R"({"status":"ok"})"});
  ASSERT_TRUE(waitUntil([&] { return home->statusChip()->pulses(); }));
  EXPECT_TRUE(isColour(home->statusChip(), theme::fixed::kSuccess));
}

// Relaunch after a crash, whether the periodic health check notices first
// (short interval) or the supervisor's own report of the exit does (the check
// effectively off).
class ShellRelaunchTest : public ::testing::TestWithParam<std::chrono::milliseconds> {};

INSTANTIATE_TEST_SUITE_P(RecheckIntervals, ShellRelaunchTest,
                         ::testing::Values(std::chrono::milliseconds(200), std::chrono::hours(1)));

TEST_P(ShellRelaunchTest, AManagerItLaunchedIsLaunchedAgainAfterItDies) {
  AppGraph graph;
  // Installs a manager the supervisor can launch, with autostart on and a free port.
  graph.installManager("healthy");
  graph.store(AppConfig().copyWith({.port = test_support::freePort(),
                                    .autoStartBackend = true,
                                    .dataDir = graph.root + "/data"}));
  // Both are held by unique_ptr so the test can destroy them in order at the end.
  auto owned = std::make_unique<state::Container>(graph.overrides());
  state::Container& scope = *owned;
  auto shown = std::make_unique<HomeScreen>(scope);
  HomeScreen& home = *shown;
  home.healthRecheckTimer()->setInterval(GetParam());
  // Up and settled: launched, healthy, readiness done.
  ASSERT_TRUE(waitUntil(
      [&] {
        return home.statusChip()->pulses() && scope.read(p::backendReadyProvider).hasData() &&
               scope.read(p::backendServiceProvider)->state() == BackendState::running;
      },
      20s));
  // The graph records each launch with its pid; one so far.
  ASSERT_EQ(graph.launches().size(), 1u);

  // SIGKILL ends the launched manager at once, with no shutdown of its own.
  const qint64 pid = graph.launches()[0].value("pid").toInteger();
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  // A second recorded launch is the relaunch; on failure the message shows the supervisor state,
  // readiness and chip.
  ASSERT_TRUE(waitUntil([&] { return graph.launches().size() == 2; }, 40s))
      << "supervisor "
      << services::backendStateName(scope.read(p::backendServiceProvider)->state()).toStdString()
      << ", readiness running " << scope.read(p::backendReadyProvider).isLoading()
      << ", chip green " << home.statusChip()->pulses();
  ASSERT_TRUE(waitUntil(
      [&] {
        return home.statusChip()->pulses() &&
               scope.read(p::backendServiceProvider)->state() == BackendState::running;
      },
      20s));
  // The supervisor now holds the new process.
  EXPECT_NE(scope.read(p::backendServiceProvider)->process(), nullptr);

  // Quits as the application does: the stop of the manager it launched ends
  // before the test (and with the last test, the process) goes on.
  const auto shutdowns = scope.read(p::backendShutdownsProvider);
  // The screen goes before the container it refers to.
  shown.reset();
  owned.reset();
  // Waits until every pending stop of a launched manager has finished.
  EXPECT_TRUE(waitUntil([&] { return shutdowns->idle(); }, 10s));
}

} // namespace

#include "home_screen_test.moc"
