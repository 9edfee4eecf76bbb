// The settings page against the real manager, launched by the application as
// a user's would be: collector settings that reach the manager, a port change
// that moves it, a database reset that leaves a fresh, running manager, and a
// reset that refuses while a manager started by hand still serves the data.

#include "app/providers/app_graph.h"
#include "components/confirm_dialog.h"
#include "components/dropdown_selector.h"
#include "components/text_field.h"
#include "components/toast.h"
#include "models/app_config.h"
#include "providers/app_providers.h"
#include "screens/settings/collector_tool_card.h"
#include "screens/settings/danger_zone.h"
#include "screens/settings/preferences_form.h"
#include "screens/settings_screen.h"
#include "services/api_health_probe.h"
#include "services/api_service.h"
#include "services/app_config_notifier.h"
#include "services/backend_service.h"
#include "state/container.h"
#include "support/await.h"
#include "support/model_printers.h"
#include "support/processes.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using models::AppConfig;
using screens::SettingsScreen;
using test_support::await;
using test_support::waitUntil;
using namespace std::chrono_literals;
namespace p = providers;

// The fixture builds a graph per test and keeps the manager's data under its root. open() builds
// scope, health, window and page from it, and the destructor takes them down in reverse.
class SettingsWithManagerTest : public ::testing::Test {
protected:
  // data is read from graph.root in the initializer. This needs graph declared before data, as it
  // is below, so that graph is constructed first.
  SettingsWithManagerTest() : data(graph.root + "/data") {
    // The application sits in bin/ beside the real manager's libexec/.
    const QString libexec = QFileInfo(QStringLiteral(QUILLMARK_MANAGER_BINARY)).path();
    graph.context.executablePath = QDir::cleanPath(libexec + "/../bin/quillmark-lite-desktop");
    // The manager's collectors find no agent logs of the machine running the tests.
    for (const QString& name : graph.context.environment.keys()) {
      if (name.startsWith("QUILLMARK_") || name == "CLAUDE_CONFIG_DIR") {
        graph.context.environment.remove(name);
      }
    }
  }

  ~SettingsWithManagerTest() override {
    // The window goes first because the page inside it was built on *scope. The health
    // subscription is dropped before the container it listens to. A hand-started manager is
    // terminated last and given up to 5 s to exit.
    window.reset();
    health = {};
    scope.reset();
    if (outside) {
      outside->terminate();
      outside->waitForFinished(5000);
    }
  }

  // Both the seeding run and the hand-started manager get the cleaned environment plus this
  // fixture's data directory and the given port. That way they work on the same files the settings
  // page later reads.
  [[nodiscard]] QProcessEnvironment managerEnvironment(int port) const {
    QProcessEnvironment environment = graph.context.environment;
    environment.insert("QUILLMARK_DATA_DIR", data);
    environment.insert("QUILLMARK_PORT", QString::number(port));
    return environment;
  }

  // Runs the manager's seed command over the data directory before any manager serves it, on a
  // port nobody else holds. It may take up to 120 s and must exit with 0; otherwise its standard
  // error is shown.
  void seed(int tasks) {
    QProcess seeding;
    seeding.setProcessEnvironment(managerEnvironment(test_support::freePort()));
    seeding.start(QStringLiteral(QUILLMARK_MANAGER_BINARY),
                  {"seed", "--tasks", QString::number(tasks), "--days", "3", "--seed", "5"});
    ASSERT_TRUE(seeding.waitForFinished(120'000));
    ASSERT_EQ(seeding.exitCode(), 0) << seeding.readAllStandardError().toStdString();
  }

  void open(const AppConfig& config) {
    graph.store(config);
    scope = std::make_unique<state::Container>(graph.overrides());
    // An empty listener is enough, because keeping the subscription in health keeps healthProvider
    // alive until the destructor clears it.
    health = scope->listen(p::healthProvider, [] {}); // as the shell does
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    // The layout makes the page a child of window, so page stays a plain pointer and is deleted
    // with the window.
    page = new SettingsScreen(*scope);
    layout->addWidget(page);
    window->resize(900, 760);
    window->show();
    // Waits up to 40 s for the page to report its collector settings loaded; the tests act on the
    // form only after that.
    ASSERT_TRUE(waitUntil([&] { return page->collectorConfigsLoaded(); }, 40s));
  }

  // Dereferences the provider's data, so it is only called once the config has loaded, as it has
  // after open().
  [[nodiscard]] AppConfig held() { return *scope->read(p::appConfigProvider).dataOrNull(); }

  [[nodiscard]] bool running() {
    return scope->read(p::backendServiceProvider)->state() == services::BackendState::running;
  }

  // Returns the text of the first visible toast under the window, or an empty string when none
  // shows. Tests poll it until the expected text appears.
  [[nodiscard]] QString shownToast() const {
    for (auto* toast : window->findChildren<components::Toast*>()) {
      if (toast->isVisible()) {
        return toast->text();
      }
    }
    return {};
  }

  // Builds a client from the held config plus the admin token the manager wrote into the data
  // directory, trimmed of surrounding whitespace. An unreadable file leaves a failed expectation
  // and an empty token.
  [[nodiscard]] services::ApiService api() {
    QFile token(data + "/admin-token");
    EXPECT_TRUE(token.open(QIODevice::ReadOnly));
    return services::ApiService(
        held().copyWith({.adminToken = QString::fromLatin1(token.readAll()).trimmed()}));
  }

  // The confirm dialog appears after the click, so this polls until a visible one is found under
  // the window before clicking its confirm button.
  void confirmReset() {
    QTest::mouseClick(page->dangerZone()->resetButton(), Qt::LeftButton);
    components::ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      dialog = window->findChild<components::ConfirmDialog*>();
      return dialog != nullptr && dialog->isVisible();
    }));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  }

  // The file's identity on disk; a file deleted and made again has another one
  // while a hard link keeps the old one taken.
  [[nodiscard]] static ino_t inode(const QString& path) {
    struct stat info {};
    // Returns 0 when stat fails, which the reset test reads as the file not being there yet.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
  }

  test_support::AppGraph graph;
  QString data;
  std::unique_ptr<state::Container> scope;
  state::Subscription health;
  std::unique_ptr<QWidget> window;
  SettingsScreen* page = nullptr;
  // Set only by the test that starts a manager by hand; the destructor stops it.
  std::unique_ptr<QProcess> outside;
};

// The first manager runs on firstPort. Saving a new port must stop it and leave a healthy one on
// secondPort, and the collector edits must reach that new one.
TEST_F(SettingsWithManagerTest, CollectorSettingsAndAPortChangeReachTheManager) {
  const int firstPort = test_support::freePort();
  open(AppConfig().copyWith({.port = firstPort, .dataDir = data}));
  ASSERT_TRUE(waitUntil([&] { return running(); }, 30s));
  const qint64 firstPid = scope->read(p::backendServiceProvider)->process()->processId();

  // Cards are looked up by the lower-case tool key while the manager's map uses the collector id,
  // so aider reads back as AIDER and warp as WARP.
  auto* aider = page->form()->toolCard("aider");
  aider->formatSelector()->setCurrentValue(QStringLiteral("plaintext"));
  aider->patternField()->setText(".aider.chat.history.md");
  page->form()->toolCard("warp")->patternField()->setText("*.log");
  const int secondPort = test_support::freePort();
  page->form()->portField()->setText(QString::number(secondPort));
  QTest::mouseClick(page->form()->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return shownToast() == "Settings saved"; }, 40s));

  EXPECT_FALSE(test_support::processAlive(firstPid)) << "the old manager stopped";
  // Nothing answers on the old port any more; the probe leaves the host at its default.
  EXPECT_FALSE(await(services::apiHealthProbe(AppConfig().copyWith({.port = firstPort}))));
  ASSERT_TRUE(waitUntil([&] { return running(); }, 30s));
  EXPECT_TRUE(await(services::apiHealthProbe(AppConfig().copyWith({.port = secondPort}))));

  const models::CollectorConfigMap stored = await(api().collectorConfigs());
  const auto* aiderConfig = models::findCollectorConfig(stored, "AIDER");
  ASSERT_NE(aiderConfig, nullptr);
  EXPECT_EQ(*aiderConfig, (models::CollectorConfig{".aider.chat.history.md", "plaintext"}));
  const auto* warpConfig = models::findCollectorConfig(stored, "WARP");
  ASSERT_NE(warpConfig, nullptr);
  // warp's format was never touched, so it keeps the default jsonl while its pattern changes.
  EXPECT_EQ(*warpConfig, (models::CollectorConfig{"*.log", "jsonl"}));
}

// Sixty seeded tasks must be gone after the reset, served by a new manager process over a new
// database file.
TEST_F(SettingsWithManagerTest, AResetLeavesAFreshRunningManagerWithNoTasks) {
  seed(60);
  open(AppConfig().copyWith({.port = test_support::freePort(), .dataDir = data}));
  ASSERT_TRUE(waitUntil([&] { return running(); }, 30s));
  // The all range sets no from bound, so all 60 seeded tasks count.
  ASSERT_EQ(await(api().tasks(models::DashboardFilters(models::DashboardRange::all).forQuery(), 0))
                .totalCount,
            60);
  const qint64 before = scope->read(p::backendServiceProvider)->process()->processId();
  const QString database = data + "/quillmark-lite.db";
  // A hard link keeps the old file, and so its inode, alive through the reset.
  ASSERT_EQ(::link(QFile::encodeName(database).constData(),
                   QFile::encodeName(data + "/old.db").constData()),
            0);
  const ino_t old = inode(database);

  confirmReset();
  // Waits for any toast first, so a failure message shows up in the expectation below rather than
  // as a timeout.
  ASSERT_TRUE(waitUntil([&] { return !shownToast().isEmpty(); }, 40s));
  EXPECT_EQ(shownToast(), "Database reset successfully");
  EXPECT_FALSE(test_support::processAlive(before));
  ASSERT_TRUE(waitUntil([&] { return running(); }, 30s)) << "started again";
  EXPECT_NE(scope->read(p::backendServiceProvider)->process()->processId(), before);
  // The new manager creates the database file again; inode() stays 0 until the file exists.
  ASSERT_TRUE(waitUntil([&] { return inode(database) != 0; }, 10s));
  EXPECT_NE(inode(database), old) << "a new database file";
  // The link still names the old inode, so the two numbers compared above belong to two files that
  // exist at the same time.
  EXPECT_EQ(inode(data + "/old.db"), old);

  const models::AgenticDashboard dashboard =
      await(api().dashboard(models::DashboardFilters(models::DashboardRange::all).forQuery()));
  EXPECT_EQ(dashboard.taskCount, 0);
}

// A manager started outside the application owns the data. The reset must fail, name where that
// manager runs, and leave both it and its 25 tasks alone.
TEST_F(SettingsWithManagerTest, AResetRefusesWhileAManagerStartedByHandServesTheData) {
  seed(25);
  const int port = test_support::freePort();
  outside = std::make_unique<QProcess>();
  outside->setProcessEnvironment(managerEnvironment(port));
  // It runs headless with the same environment, data directory and port the application will be
  // given.
  outside->start(QStringLiteral(QUILLMARK_MANAGER_BINARY), {"--headless"});
  ASSERT_TRUE(outside->waitForStarted());
  const AppConfig config = AppConfig().copyWith({.port = port, .dataDir = data});
  // Each poll awaits one health probe; the application is opened only once the hand-started
  // manager answers.
  ASSERT_TRUE(waitUntil([&] { return await(services::apiHealthProbe(config)); }, 20s));

  open(config);
  ASSERT_TRUE(waitUntil([&] { return running(); }, 30s));
  // The service counts as running because the port answers, yet it holds no process of its own.
  EXPECT_EQ(scope->read(p::backendServiceProvider)->process(), nullptr) << "not launched by us";

  confirmReset();
  ASSERT_TRUE(waitUntil([&] { return !shownToast().isEmpty(); }, 40s));
  // Only the start of the message is fixed; any text after the port is left free.
  EXPECT_TRUE(shownToast().startsWith(
      "Failed to reset database: A manager this application did not start is still running at "
      "http://127.0.0.1:" +
      QString::number(port)))
      << shownToast().toStdString();
  EXPECT_EQ(outside->state(), QProcess::Running) << "left alone";
  EXPECT_TRUE(QFileInfo::exists(data + "/quillmark-lite.db"));
  EXPECT_EQ(await(api().tasks(models::DashboardFilters(models::DashboardRange::all).forQuery(), 0))
                .totalCount,
            25)
      << "its data intact";
}

} // namespace
