// The application window: where it opens (inside the screen's free area, or
// where it was last when that is still on a screen), that its placement is
// kept apart from the settings, and that a start and a quit without "Save"
// leave the settings unwritten.

#include "app.h"
#include "app/providers/app_graph.h"
#include "components/cursor_activity_bar.h"
#include "components/cursor_status_bar.h"
#include "models/app_config.h"
#include "providers/app_providers.h"
#include "screens/home_screen.h"
#include "services/app_config_notifier.h"
#include "services/config_service.h"
#include "services/settings_preferences_store.h"
#include "state/container.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "window_placement.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace {

using models::AppConfig;
using test_support::AppGraph;
using test_support::waitUntil;
using namespace std::chrono_literals;
namespace p = providers;

// The size the placement aims for on an area large enough to hold it, taken from the app's
// defaults.
const QSize kPreferred(QuillmarkLiteApp::kDefaultWidth, QuillmarkLiteApp::kDefaultHeight);

// Formats a rectangle as "x,y wxh" for failure messages.
std::string text(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
         std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

// A manager that is nowhere: the window shows its chrome without one.
AppConfig unreachable() {
  // A free port with auto-start off: nothing answers and nothing is launched.
  return AppConfig().copyWith({.port = test_support::freePort(), .autoStartBackend = false});
}

TEST(WindowPlacementTest, TheWindowOpensInsideAScreensAreaAndWhereItWasWhenThatIsStillShown) {
  // Used where no saved placement fits: the preferred size does not fit here, so the default is
  // the whole area, maximised.
  const QRect small(0, 0, 1024, 738); // 1024×768 less a panel
  const QRect large(0, 28, 1920, 1052);
  const QRect right(1920, 0, 1280, 1024); // a second screen to the right of `large`
  struct Case {
    const char* what;
    std::optional<WindowPlacement> saved;
    QList<QRect> areas;
    WindowPlacement expected;
  };
  // Half off the right edge: x 1500 plus width 1000 ends at 2500, past 1920, so x becomes 1920 −
  // 1000 = 920 with the size kept. The rectangle saved on a larger screen, 1600×1000, is cut to
  // the whole 1024×738 area but keeps its unmaximised flag. A rectangle at x 3400 lies beyond both
  // 1920-wide areas, and one at y −690 is above the screen, so both fall back to the default.
  const std::vector<Case> cases{
      {"a small screen: all of it, maximised", std::nullopt, {small}, {small, true}},
      {"a large screen: the preferred size, centred",
       std::nullopt,
       {large},
       {QRect(320, 28 + 92, 1280, 820), false}},
      {"a place on the screen comes back",
       WindowPlacement{QRect(100, 80, 1100, 700), false},
       {large},
       {QRect(100, 80, 1100, 700), false}},
      {"on the second screen",
       WindowPlacement{QRect(2000, 100, 900, 600), false},
       {large, right},
       {QRect(2000, 100, 900, 600), false}},
      {"maximised comes back maximised",
       WindowPlacement{QRect(100, 80, 1100, 700), true},
       {large},
       {QRect(100, 80, 1100, 700), true}},
      {"half off the right edge: pulled inside",
       WindowPlacement{QRect(1500, 100, 1000, 700), false},
       {large},
       {QRect(920, 100, 1000, 700), false}},
      {"saved on a larger screen: shrunk to this one",
       WindowPlacement{QRect(0, 0, 1600, 1000), false},
       {small},
       {small, false}},
      {"off every screen (a monitor since unplugged): the default",
       WindowPlacement{QRect(3400, 200, 900, 600), false},
       {large},
       {QRect(320, 28 + 92, 1280, 820), false}},
      {"its title bar above the screen: the default",
       WindowPlacement{QRect(100, -690, 900, 700), false},
       {small},
       {small, true}},
  };
  // SCOPED_TRACE tags every failure with the case's description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowPlacement placed = placeWindow(c.saved, kPreferred, c.areas);
    EXPECT_EQ(placed.geometry, c.expected.geometry);
    EXPECT_EQ(placed.maximized, c.expected.maximized);
    // Whatever the case, the result must lie wholly inside one of the given areas.
    const bool inside = std::any_of(c.areas.begin(), c.areas.end(), [&](const QRect& area) {
      return area.contains(placed.geometry);
    });
    EXPECT_TRUE(inside) << text(placed.geometry);
  }
}

TEST(WindowPlacementTest, TheStoreGivesBackWhatItWasGivenAndNothingWhenEmpty) {
  AppGraph graph;
  const QString file = graph.root + "/window.conf";
  // A file that does not exist yet reads as nothing.
  EXPECT_FALSE(WindowPlacementStore(file).read().has_value());
  WindowPlacementStore(file).write({QRect(40, 30, 1100, 700), true});
  const std::optional<WindowPlacement> read = WindowPlacementStore(file).read();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->geometry, QRect(40, 30, 1100, 700));
  EXPECT_TRUE(read->maximized);

  // Writing the INI key directly corrupts the stored geometry; the store then reads nothing rather
  // than a broken rectangle.
  QSettings(file, QSettings::IniFormat).setValue("geometry", "not a rectangle");
  EXPECT_FALSE(WindowPlacementStore(file).read().has_value());
}

class AppWindowTest : public ::testing::Test {
protected:
  AppWindowTest() {
    // Nothing answers at the stored port, so the window shows its chrome without a manager; the
    // scope is built before the window, which refers to it.
    graph.store(unreachable());
    scope = std::make_unique<state::Container>(graph.overrides());
    window = std::make_unique<QuillmarkLiteApp>(*qApp, *scope);
  }

  // Window first, then scope, because the window refers to the scope.
  ~AppWindowTest() override {
    window.reset();
    scope.reset();
  }

  void showAt(const WindowPlacement& placement) {
    window->showAt(placement);
    // Waits for the window to be visible and for the home screen to switch to its shell view.
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    ASSERT_TRUE(
        waitUntil([&] { return window->home()->currentView() == window->home()->shell(); }));
    // Lets pending layout run before sizes and positions are measured.
    QApplication::processEvents();
  }

  // The widget's whole rectangle lies inside the window's, and it is shown.
  void expectWithinWindow(const QWidget* widget, const char* what) const {
    // Maps the widget's origin into window coordinates so the widget can be compared with
    // window->rect().
    const QRect shown(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    EXPECT_TRUE(widget->isVisible()) << what;
    EXPECT_TRUE(window->rect().contains(shown))
        << what << " at " << text(shown) << " in " << text(window->rect());
  }

  AppGraph graph;
  std::unique_ptr<state::Container> scope;
  std::unique_ptr<QuillmarkLiteApp> window;
};

TEST_F(AppWindowTest, OnASmallScreenTheWindowWithItsStatusBarAndRefreshFitsTheFreeArea) {
  const QRect area(0, 0, 1024, 738);
  const WindowPlacement placed = placeWindow(std::nullopt, kPreferred, {area});
  // The preferred size does not fit 1024×738, so the placement maximises.
  ASSERT_TRUE(placed.maximized);
  // Maximising is the window manager's (the offscreen platform would take its
  // own screen): shown at the size it asks for.
  showAt({placed.geometry, false});
  EXPECT_EQ(window->size(), area.size());
  EXPECT_LE(window->minimumWidth(), area.width());
  EXPECT_LE(window->minimumHeight(), area.height());
  expectWithinWindow(window->home()->statusBar(), "the status bar");
  expectWithinWindow(window->home()->activityBar()->refreshButton(), "Refresh");
  // Saves a rendering for a person to look at; nothing is asserted on it.
  test_support::saveForEyes(test_support::render(*window), "window_small_screen.png");

  // And on the screen the tests run on, whatever its size.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  window->hide();
  showAt(placeWindow(std::nullopt, kPreferred, QuillmarkLiteApp::availableAreas()));
  EXPECT_LE(window->width(), screen.width()) << text(window->geometry()) << " on " << text(screen);
  EXPECT_LE(window->height(), screen.height());
  expectWithinWindow(window->home()->statusBar(), "the status bar");
}

TEST_F(AppWindowTest, AStoredPlacementComesBackAndOneOffEveryScreenDoesNot) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QString file = graph.root + "/window.conf";
  // Inset by 30 and 20 pixels on each side, so the placement lies well within the screen.
  const QRect where(screen.x() + 30, screen.y() + 20, screen.width() - 60, screen.height() - 40);
  WindowPlacementStore(file).write({where, false});

  showAt(placeWindow(WindowPlacementStore(file).read(), kPreferred,
                     QuillmarkLiteApp::availableAreas()));
  EXPECT_EQ(window->pos(), where.topLeft());
  EXPECT_EQ(window->size(), where.size());
  // placement() reports what a quit would write to the window file.
  EXPECT_EQ(window->placement(), (WindowPlacement{where, false})) << "what a quit would store";

  window->hide();
  // 4000 pixels past the screen's right edge, off every area, so the placement must equal the
  // default one.
  WindowPlacementStore(file).write({QRect(screen.right() + 4000, 100, 700, 500), false});
  const WindowPlacement placed = placeWindow(WindowPlacementStore(file).read(), kPreferred,
                                             QuillmarkLiteApp::availableAreas());
  EXPECT_EQ(placed, placeWindow(std::nullopt, kPreferred, QuillmarkLiteApp::availableAreas()));
  showAt(placed);
  // Checks only intersection, using the frame geometry, which includes any window decorations.
  EXPECT_TRUE(screen.intersects(window->frameGeometry())) << text(window->frameGeometry());
}

// The settings file, as the application keeps it.
std::optional<QString> storedSettings(const AppGraph& graph) {
  // Reads the raw configuration text from the same prefs.conf that the graph's overrides use.
  return services::SettingsPreferencesStore(graph.root + "/prefs.conf")
      .readText(QString::fromLatin1(services::ConfigService::kConfigKey));
}

bool ready(state::Container& scope) {
  // Loading and error both count as not ready; only data that is true counts as ready.
  const auto value = scope.read(p::backendReadyProvider);
  const bool* answer = value.dataOrNull();
  return answer != nullptr && *answer;
}

// Settled includes an error as well as data.
bool settled(state::Container& scope) {
  return !scope.read(p::backendReadyProvider).isLoading();
}

TEST(SettingsFileTest, AStartAndAQuitWithoutSaveWriteNoSettings) {
  struct Case {
    const char* what;
    std::optional<AppConfig> stored; // none: a first start
  };
  // The first case stores nothing, so the default configuration's manager is launched from the
  // installed fake; the second stores a free port and a watch path with the other paths left
  // empty.
  const std::vector<Case> cases{
      {"a first start, the manager launched", std::nullopt},
      // The paths left empty are filled in for the run, and stay unsaved.
      {"a configuration saved with empty paths",
       AppConfig().copyWith({.port = test_support::freePort(), .aiderWatchPaths = "/src"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppGraph graph;
    graph.installManager("healthy");
    if (c.stored) {
      graph.store(*c.stored);
    }
    // Snapshot taken before the run and compared after the scope and window are destroyed.
    const std::optional<QString> before = storedSettings(graph);
    const QString windowFile = graph.root + "/window.conf";
    {
      state::Container scope(graph.overrides());
      QuillmarkLiteApp window(*qApp, scope);
      window.showAt(placeWindow(std::nullopt, kPreferred, QuillmarkLiteApp::availableAreas()));
      ASSERT_TRUE(waitUntil([&] { return settled(scope); }, 20s));
      const auto value = scope.read(p::appConfigProvider);
      const AppConfig* held = value.dataOrNull();
      ASSERT_NE(held, nullptr);
      EXPECT_TRUE(QDir::isAbsolutePath(held->dataDir())) << "filled in for the run";
      test_support::spinFor(1500ms); // longer than a start takes to settle
      window.close();
      // Placement goes to window.conf, a file apart from prefs.conf.
      WindowPlacementStore(windowFile).write(window.placement()); // as a quit does
    }
    EXPECT_EQ(storedSettings(graph), before);
    if (!c.stored) {
      EXPECT_FALSE(QFile::exists(graph.root + "/prefs.conf")) << "not even created";
    }
    EXPECT_TRUE(WindowPlacementStore(windowFile).read().has_value()) << "kept in its own file";
  }
}

TEST(SettingsFileTest, ATokenTakenOverFromTheManagerStoresTheConfigurationInUse) {
  AppGraph graph;
  graph.installManager("late:3"); // its token file appears while it starts
  graph.store(AppConfig().copyWith({.port = test_support::freePort()}));
  const std::optional<QString> saved = storedSettings(graph);
  state::Container scope(graph.overrides());
  QuillmarkLiteApp window(*qApp, scope);
  window.showAt(placeWindow(std::nullopt, kPreferred, QuillmarkLiteApp::availableAreas()));
  // The configuration is loaded; the manager's token file does not exist yet.
  ASSERT_TRUE(waitUntil([&] { return scope.read(p::appConfigProvider).dataOrNull() != nullptr; }));
  const AppConfig loaded = *scope.read(p::appConfigProvider).dataOrNull();
  EXPECT_EQ(loaded.adminToken(), "");
  EXPECT_EQ(storedSettings(graph), saved) << "loading writes nothing";
  // The token file goes into the data folder the run filled in, where the starting manager is
  // expected to leave it.
  ASSERT_TRUE(QDir().mkpath(loaded.dataDir()));
  QFile token(loaded.dataDir() + "/admin-token");
  ASSERT_TRUE(token.open(QIODevice::WriteOnly));
  token.write("manager-token\n");
  token.close();

  ASSERT_TRUE(waitUntil([&] { return ready(scope); }, 20s));
  // Taking the token over changes the configuration in use, and that change is what gets saved.
  ASSERT_TRUE(waitUntil([&] { return storedSettings(graph) != saved; }));
  const AppConfig stored =
      AppConfig::fromJson(nlohmann::ordered_json::parse(storedSettings(graph)->toStdString()));
  EXPECT_EQ(stored.dataDir(), loaded.dataDir()) << "the data folder the token belongs to";
  // The token goes to the credential store below, not into the settings text.
  EXPECT_FALSE(storedSettings(graph)->contains("manager-token")) << "the token is not in it";
  EXPECT_EQ(graph.credentials->items["quillmark_lite_admin_token_secure"], "manager-token");
}

} // namespace
