#include "app.h"
#include "components/cursor_activity_bar.h"
#include "components/cursor_status_bar.h"
#include "components/cursor_status_item.h"
#include "components/cursor_title_bar.h"
#include "components/fade_switcher.h"
#include "components/loading_error.h"
#include "components/progress_spinner.h"
#include "screens/dashboard_screen.h"
#include "screens/home_screen.h"
#include "screens/mcp_screen.h"
#include "screens/settings_screen.h"
#include "screens/tasks_screen.h"
#include "services/app_config_notifier.h"
#include "services/config_service.h"
#include "services/credential_store.h"
#include "services/settings_preferences_store.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace {

using screens::HomeScreen;
using test_support::waitUntil;

class HomeScreenTest : public ::testing::Test {
protected:
  HomeScreenTest() {
    home.resize(1280, 800);
    home.show();
  }

  void clickEntry(int index) {
    QWidget* entry = home.activityBar()->entry(index);
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
  }

  bool settled() { return !home.pageArea()->isAnimating(); }

  template <typename Page> Page* currentPage() {
    return dynamic_cast<Page*>(home.pageArea()->currentPage());
  }

  HomeScreen home;
};

TEST_F(HomeScreenTest, StartsOnTheDashboardWithNoTask) {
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
  EXPECT_EQ(home.pageArea()->currentKey(), "page_3");
  ASSERT_TRUE(home.pageArea()->isAnimating());
  QPointer<QWidget> outgoing = home.pageArea()->outgoingPage();
  ASSERT_NE(dynamic_cast<screens::DashboardScreen*>(outgoing.data()), nullptr);
  EXPECT_NE(currentPage<screens::SettingsScreen>(), nullptr);

  // Half-way through, both pages are partly visible.
  ASSERT_TRUE(
      waitUntil([&] { return home.pageArea()->currentPage()->graphicsEffect() != nullptr; }));
  test_support::spinFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(home.pageArea()->isAnimating() || outgoing.isNull());

  ASSERT_TRUE(waitUntil([&] { return settled(); }, std::chrono::seconds(2)));
  EXPECT_TRUE(outgoing.isNull()) << "the old page is gone once the fade ends";
  EXPECT_EQ(home.pageArea()->currentPage()->graphicsEffect(), nullptr);
}

TEST_F(HomeScreenTest, TasksPageKeepsItsOpenTaskOnlyWhileItIsShown) {
  clickEntry(HomeScreen::kTasksPage);
  auto* tasks = currentPage<screens::TasksScreen>();
  ASSERT_NE(tasks, nullptr);
  ASSERT_TRUE(waitUntil([&] { return settled(); }));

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
  EXPECT_FALSE(home.selectedTaskId().has_value());
  EXPECT_NE(currentPage<screens::McpScreen>(), nullptr);
  clickEntry(HomeScreen::kTasksPage);
  auto* again = currentPage<screens::TasksScreen>();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->selectedTaskId().has_value());

  // Back from a task clears it.
  again->openTask(QStringLiteral("cursor:1"));
  again->back();
  EXPECT_FALSE(home.selectedTaskId().has_value());
  EXPECT_FALSE(again->selectedTaskId().has_value());
}

TEST_F(HomeScreenTest, PageIndexOutsideTheFourShowsAnEmptyPage) {
  home.selectPage(7);
  EXPECT_EQ(home.titleBar()->title(), "");
  QWidget* page = home.pageArea()->currentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(dynamic_cast<screens::DashboardScreen*>(page), nullptr);
  EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
}

TEST(ShellRenderTest, WindowShowsTheCanvasAndTheSelectedEntry) {
  QuillmarkLiteApp window(*qApp);
  EXPECT_EQ(window.windowTitle(), "Quillmark Lite");
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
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
  void opened();
};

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
  std::unique_ptr<services::AppConfigNotifier> notifierWith(const char* storedConfig) {
    auto prefs = std::make_shared<services::SettingsPreferencesStore>(dir.path() + "/prefs.conf");
    if (storedConfig != nullptr) {
      prefs->writeText(QString::fromLatin1(services::ConfigService::kConfigKey),
                       QString::fromLatin1(storedConfig));
    }
    utils::PlatformContext context;
    context.environment.insert("HOME", dir.path());
    context.currentDir = dir.path();
    auto service =
        std::make_shared<services::ConfigService>(prefs, creds, [context] { return context; });
    return std::make_unique<services::AppConfigNotifier>(service);
  }

  QTemporaryDir dir;
  std::shared_ptr<GatedCredentialStore> creds = std::make_shared<GatedCredentialStore>();
};

TEST_F(ShellConfigurationTest, WaitsForTheConfigurationThenShowsItsAddress) {
  auto notifier = notifierWith(R"({"host":"box.lan","port":9000})");
  HomeScreen home(notifier.get());
  home.resize(1280, 800);
  home.show();

  // Loading: only the progress indicator, no chrome.
  EXPECT_FALSE(home.shell()->isVisible());
  EXPECT_EQ(home.currentView()->findChildren<components::ProgressSpinner*>().size(), 1);
  EXPECT_TRUE(
      test_support::near(test_support::render(home).pixel(40, 40), theme::fixed::kCanvas, 0));

  emit creds->gate.opened();
  ASSERT_TRUE(waitUntil([&] { return home.currentView() == home.shell(); }));
  const auto items = home.shell()->findChildren<components::CursorStatusItem*>();
  const bool showsAddress = std::any_of(items.begin(), items.end(), [](auto* item) {
    return item->text() == QStringLiteral("http://box.lan:9000");
  });
  EXPECT_TRUE(showsAddress);
}

TEST_F(ShellConfigurationTest, AConfigurationThatCannotBeLoadedLeavesTheErrorWithoutRetry) {
  auto notifier = notifierWith("{\"useTls\": \"yes\"}");
  HomeScreen home(notifier.get());
  home.show();
  emit creds->gate.opened();

  ASSERT_TRUE(waitUntil([&] {
    return home.currentView() != home.shell() &&
           !home.currentView()->findChildren<components::LoadingError*>().isEmpty();
  }));
  auto* error = home.currentView()->findChildren<components::LoadingError*>().front();
  EXPECT_TRUE(error->text().contains("useTls")) << error->text().toStdString();
  EXPECT_EQ(error->retryButton(), nullptr);
  EXPECT_FALSE(home.shell()->isVisible());
}

} // namespace

#include "home_screen_test.moc"
