// The tasks page from the keyboard, in the whole window: Tab reaches the list's
// rows after the rail and the pager, the arrow keys move between the rows
// (making and scrolling to those not yet seen), Enter or Space opens the task,
// and in the task the waterfall and the timeline's rows are reached the same
// way. The ring shows round the focused row, inside the list.

#include "app/providers/app_graph.h"
#include "app/services/api_test_server.h"
#include "components/charts/session_waterfall_chart.h"
#include "components/cursor_activity_bar.h"
#include "components/cursor_list_tile.h"
#include "components/fade_switcher.h"
#include "components/row_focus_group.h"
#include "screens/home_screen.h"
#include "screens/tasks/change_popup.h"
#include "screens/tasks/task_detail_view.h"
#include "screens/tasks/task_list_view.h"
#include "screens/tasks/timeline_row.h"
#include "screens/tasks_screen.h"
#include "state/container.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"
#include "theme/focus_ring.h"
#include "theme/keyboard_focus.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using models::AppConfig;
using screens::HomeScreen;
using screens::tasks::TaskDetailView;
using screens::tasks::TaskListView;
using test_support::waitUntil;
using theme::KeyboardFocus;
using namespace std::chrono_literals;

// The list answer holds exactly this many tasks, one full page.
constexpr int kPageSize = 80;
constexpr int kTotal = 81;  // two pages: the pager is shown
constexpr int kEvents = 25; // more rows than the waterfall shows at once

// Id of task n, used for the list items, the detail paths and the selected-id checks.
QString taskId(int n) {
  return QStringLiteral("cursor:task-%1").arg(n);
}

QJsonObject listPage() {
  QJsonArray items;
  for (int n = 1; n <= kPageSize; ++n) {
    items.append(QJsonObject{{"id", taskId(n)},
                             {"source_tool", "cursor"},
                             {"status", "COMPLETED"},
                             {"retry_count", 0},
                             {"title", QStringLiteral("Task %1").arg(n)}});
  }
  return {{"items", items}, {"totalCount", kTotal}};
}

// A timeline of 25 events with increasing minutes. Every fifth one (i = 4, 9, 14, 19, 24) is a
// failing test marked as a retry signal, the rest are edits, and each has a file in its payload.
QJsonObject detail(int n) {
  QJsonArray timeline;
  for (int i = 0; i < kEvents; ++i) {
    timeline.append(QJsonObject{
        {"eventType", i % 5 == 4 ? "TEST_FAIL" : "EDIT"},
        {"occurredAt", QStringLiteral("2025-03-07T09:%1:00").arg(i, 2, 10, QLatin1Char('0'))},
        {"summary", QStringLiteral("Step %1").arg(i)},
        {"isRetrySignal", i % 5 == 4},
        {"payload", QJsonObject{{"file", QStringLiteral("src/f%1.ts").arg(i)}}}});
  }
  return {{"id", taskId(n)},
          {"source_tool", "cursor"},
          {"status", "COMPLETED"},
          {"retry_count", 0},
          {"title", QStringLiteral("Task %1").arg(n)},
          {"timeline", timeline}};
}

std::string json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// One key and the widget that should then hold the focus.
struct Step {
  Qt::Key key;
  std::string expected; // named for the failure message
  // Evaluated only after the key press, because a row may be built only once the key reaches it.
  std::function<QWidget*()> widget;
};

class TasksKeyboardTest : public ::testing::Test {
protected:
  TasksKeyboardTest() {
    server.answer("GET", "/api/v1/health",
                  {200, R"({"status":"ok","service":"quillmark-lite","collectors":true})"});
    server.answer("GET", "/api/v1/tasks", {200, json(listPage())});
    // Detail answers exist only for tasks 1, 2 and 5, the ones the tests open: Return on row 1,
    // Enter after one Down and Space after four.
    for (const int n : {1, 2, 5}) {
      server.answer("GET", "/api/v1/tasks/" + taskId(n).toStdString(), {200, json(detail(n))});
    }
    graph.store(AppConfig().copyWith(
        {.port = server.port(), .autoStartBackend = false, .dataDir = graph.root + "/data"}));
    scope = std::make_unique<state::Container>(graph.overrides());
    home = std::make_unique<HomeScreen>(*scope);
    // Start as after a click: an earlier test may have left the keyboard in use.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(home.get(), &press);
    home->resize(1100, 700);
    home->show();
    // The window is made active, then the test waits for the shell, and then for the tasks page to
    // finish its animated switch with the list showing rows, so each test starts from the list.
    QApplication::setActiveWindow(home.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(home.get()));
    EXPECT_TRUE(waitUntil([&] { return home->currentView() == home->shell(); }, 10s));
    home->selectPage(HomeScreen::kTasksPage);
    EXPECT_TRUE(waitUntil(
        [&] {
          return !home->pageArea()->isAnimating() && list() != nullptr && list()->isShowingRows();
        },
        10s));
  }

  // The home screen is destroyed first, before the container it was built on and the server.
  ~TasksKeyboardTest() override { home.reset(); }

  [[nodiscard]] screens::TasksScreen* page() const {
    // Null unless the page area currently shows the tasks screen; list() and detailView() are
    // likewise null when the other view is current.
    return dynamic_cast<screens::TasksScreen*>(home->pageArea()->currentPage());
  }
  [[nodiscard]] TaskListView* list() const {
    return page() != nullptr ? dynamic_cast<TaskListView*>(page()->currentView()) : nullptr;
  }
  [[nodiscard]] TaskDetailView* detailView() const {
    return page() != nullptr ? dynamic_cast<TaskDetailView*>(page()->currentView()) : nullptr;
  }
  // Row i of the list; null while it has not been made.
  [[nodiscard]] QWidget* row(int index) const {
    const auto made = list()->builtRow(index);
    return made ? made->tile : nullptr;
  }
  [[nodiscard]] QWidget* entry(int index) const { return home->activityBar()->entry(index); }

  // Whether the focused widget can be seen whole inside every scroll area round it.
  [[nodiscard]] static bool inView(const QWidget* widget) {
    // Walks every ancestor and compares each scroll area's viewport with the widget in window
    // coordinates, so a widget clipped by any of them fails. A widget with no scroll area above it
    // counts as in view.
    for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
      if (const auto* area = qobject_cast<const QScrollArea*>(w)) {
        const QWidget* viewport = area->viewport();
        const QRect shown(viewport->mapTo(widget->window(), QPoint(0, 0)), viewport->size());
        const QRect at(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
        if (!shown.contains(at)) {
          return false;
        }
      }
    }
    return true;
  }

  // Keys go to whatever holds the focus now, as a user's key would.
  void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

  void run(const std::vector<Step>& steps) {
    // For each step it presses the key, then requires that the expected widget exists, holds the
    // focus, shows the keyboard ring and lies fully inside its scroll areas. The trace numbers
    // steps from 1.
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": " +
                   QKeySequence(step.key).toString().toStdString() + " to " + step.expected);
      press(step.key);
      QWidget* expected = step.widget();
      ASSERT_NE(expected, nullptr) << "not made";
      EXPECT_EQ(QApplication::focusWidget(), expected)
          << (QApplication::focusWidget() != nullptr
                  ? QApplication::focusWidget()->metaObject()->className()
                  : "nothing");
      EXPECT_TRUE(KeyboardFocus::isShownOn(expected)) << "no ring";
      EXPECT_TRUE(inView(expected)) << "not scrolled into view";
    }
  }

  test_support::ApiTestServer server;
  test_support::AppGraph graph;
  std::unique_ptr<state::Container> scope;
  std::unique_ptr<HomeScreen> home;
};

TEST_F(TasksKeyboardTest, TabReachesTheListAsOneStopAndTheArrowsMoveAlongIt) {
  ASSERT_TRUE(list()->isPagerShown());
  ASSERT_FALSE(list()->previousButton()->isEnabled());
  EXPECT_EQ(list()->scrollArea()->focusPolicy(), Qt::NoFocus) << "a stop that shows no ring";
  // Focusing with a tab reason starts from the tasks entry as if it had been reached by keyboard.
  entry(HomeScreen::kTasksPage)->setFocus(Qt::TabFocusReason);
  // PageDown's target is one less than the rows that fit. e.g. a 520-pixel viewport with 40-pixel
  // rows fits 13, so PageDown from the first row lands on index 12.
  const int perPage = list()->scrollArea()->viewport()->height() / list()->rowHeight() - 1;
  ASSERT_GT(perPage, 1);

  // The list is a single Tab stop that lands on one row. Down, Up, Home, End and the page keys
  // move within it and stop at the ends, and leaving and re-entering by Tab or Backtab returns to
  // the row last focused.
  run({
      {Qt::Key_Tab, "MCP entry", [&] { return entry(2); }},
      {Qt::Key_Tab, "Settings entry", [&] { return entry(3); }},
      {Qt::Key_Tab, "Refresh", [&] { return home->activityBar()->refreshButton(); }},
      // The previous page button is disabled: skipped.
      {Qt::Key_Tab, "next page", [&] { return list()->nextButton(); }},
      {Qt::Key_Tab, "row 1", [&] { return row(0); }},
      {Qt::Key_Down, "row 2", [&] { return row(1); }},
      {Qt::Key_Down, "row 3", [&] { return row(2); }},
      {Qt::Key_Up, "row 2", [&] { return row(1); }},
      {Qt::Key_End, "row 80, made when reached", [&] { return row(kPageSize - 1); }},
      {Qt::Key_Down, "still row 80", [&] { return row(kPageSize - 1); }},
      // Tab leaves the list: nothing after it takes the focus, so round to the rail.
      {Qt::Key_Tab, "Dashboard entry", [&] { return entry(0); }},
      {Qt::Key_Backtab, "back to the current row", [&] { return row(kPageSize - 1); }},
      {Qt::Key_Backtab, "next page", [&] { return list()->nextButton(); }},
      {Qt::Key_Tab, "the current row again", [&] { return row(kPageSize - 1); }},
      {Qt::Key_Home, "row 1", [&] { return row(0); }},
      {Qt::Key_Up, "still row 1", [&] { return row(0); }},
      {Qt::Key_PageDown, "a page down", [&] { return row(perPage); }},
      {Qt::Key_PageUp, "a page up", [&] { return row(0); }},
  });
  EXPECT_FALSE(home->selectedTaskId().has_value()) << "moving the focus opens nothing";
}

TEST_F(TasksKeyboardTest, EnterReturnAndSpaceOpenTheFocusedRowsTask) {
  struct Case {
    Qt::Key key;
    int downs; // Down presses from the first row
  };
  // Each case opens the task at downs + 1, so Return opens task 1, Enter task 2 and Space task 5.
  for (const Case& c : {Case{Qt::Key_Return, 0}, Case{Qt::Key_Enter, 1}, Case{Qt::Key_Space, 4}}) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    // A new list after each task; the page shows it at the next turn of the event loop.
    ASSERT_TRUE(waitUntil(
        [&] { return list() != nullptr && list()->isShowingRows() && list()->isVisible(); }, 10s));
    // Focusing the next page button first makes the following Tab land in the list.
    list()->nextButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    // The list remembers its row while it lives; a new list starts at the top.
    ASSERT_EQ(QApplication::focusWidget(), row(0))
        << (QApplication::focusWidget() != nullptr
                ? QApplication::focusWidget()->metaObject()->className()
                : "nothing");
    for (int i = 0; i < c.downs; ++i) {
      press(Qt::Key_Down);
    }
    press(c.key);
    EXPECT_EQ(home->selectedTaskId(), taskId(c.downs + 1));
    ASSERT_NE(detailView(), nullptr);
    // Going back replaces the detail view with a new list, which the next iteration waits for.
    page()->back();
  }
}

TEST_F(TasksKeyboardTest, TheRingStandsInsideTheListRoundTheFocusedRow) {
  list()->nextButton()->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  press(Qt::Key_Down);
  QWidget* focused = row(1);
  ASSERT_EQ(QApplication::focusWidget(), focused);
  ASSERT_TRUE(KeyboardFocus::isShownOn(focused));

  const QImage image = test_support::render(*home);
  test_support::saveForEyes(image, QStringLiteral("task_list_row_focus.png"));
  const QWidget* viewport = list()->scrollArea()->viewport();
  // These are pixel probes around the focused row, with 60 as the colour tolerance. The viewport's
  // left edge at the row's middle must be accent, and two pixels further left, over the rail, must
  // not. Two pixels above the row's top, 40 pixels in, must be accent, while the row's middle at
  // that x must not.
  const QPoint left = viewport->mapTo(home.get(), QPoint(0, 0));
  const int middle = focused->mapTo(home.get(), QPoint(0, focused->height() / 2)).y();
  const QRgb accent = theme::kDarkPalette.accent;
  EXPECT_TRUE(test_support::near(image.pixel(left.x(), middle), accent, 60))
      << "the ring's left side, just inside the list";
  EXPECT_FALSE(test_support::near(image.pixel(left.x() - 2, middle), accent, 60))
      << "nothing of it over the rail";
  const int top = focused->mapTo(home.get(), QPoint(0, 0)).y();
  EXPECT_TRUE(test_support::near(image.pixel(left.x() + 40, top - 2), accent, 60))
      << "its top side, between this row and the one above";
  EXPECT_FALSE(test_support::near(image.pixel(left.x() + 40, middle), accent, 60))
      << "the row itself is not covered";

  // A click elsewhere takes it away; the focus stays where the click put it.
  QTest::mouseClick(list()->nextButton(), Qt::LeftButton);
  EXPECT_FALSE(KeyboardFocus::isShownOn(focused));
}

TEST_F(TasksKeyboardTest, InATaskTheWaterfallAndTheTimelineRowsFollowTheBackButton) {
  list()->nextButton()->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  // Return on the first row opens task 1; the test then waits for its content view to be the one
  // shown.
  press(Qt::Key_Return);
  ASSERT_EQ(home->selectedTaskId(), taskId(1));
  ASSERT_TRUE(waitUntil(
      [&] {
        return detailView() != nullptr && detailView()->isVisible() &&
               detailView()->currentView() == detailView()->contentView();
      },
      10s));
  TaskDetailView* view = detailView();
  const auto& rows = view->timelineRows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kEvents));
  QWidget* frame = view->waterfall()->rowsFrame();
  QScrollBar* waterfallBar = view->waterfall()->rowsScrollArea()->verticalScrollBar();
  // With 25 events the waterfall's rows overflow their area, so there is something to scroll.
  ASSERT_GT(waterfallBar->maximum(), 0) << "the waterfall's rows overflow";
  ASSERT_TRUE(waitUntil([&] { return frame->height() > 0; })) << "laid out";

  // From the back button, Tab reaches the waterfall as one stop and the timeline rows as another,
  // and each remembers its place.
  view->backButton()->setFocus(Qt::TabFocusReason);
  run({
      {Qt::Key_Tab, "waterfall", [&] { return frame; }},
      {Qt::Key_Tab, "event 1", [&] { return rows[0]; }},
      {Qt::Key_Down, "event 2", [&] { return rows[1]; }},
      {Qt::Key_End, "the last event, scrolled to", [&] { return rows[kEvents - 1]; }},
      {Qt::Key_Backtab, "waterfall", [&] { return frame; }},
      {Qt::Key_Backtab, "back", [&] { return view->backButton(); }},
      {Qt::Key_Tab, "waterfall", [&] { return frame; }},
      {Qt::Key_Tab, "the current event", [&] { return rows[kEvents - 1]; }},
  });

  // The waterfall's arrows scroll its rows, a row at a time.
  frame->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(KeyboardFocus::isShownOn(frame));
  test_support::saveForEyes(test_support::render(*home), QStringLiteral("waterfall_focus.png"));
  // Down scrolls exactly one waterfall row height from the top; End and Home go to the bar's ends.
  waterfallBar->setValue(0);
  press(Qt::Key_Down);
  EXPECT_EQ(waterfallBar->value(), components::charts::WaterfallGeometry::kRowHeight);
  press(Qt::Key_End);
  EXPECT_EQ(waterfallBar->value(), waterfallBar->maximum());
  press(Qt::Key_Home);
  EXPECT_EQ(waterfallBar->value(), 0);

  // Space on a focused event opens it, as a click does.
  rows[2]->setFocus(Qt::TabFocusReason);
  test_support::saveForEyes(test_support::render(*home), QStringLiteral("timeline_row_focus.png"));
  press(Qt::Key_Space);
  // Exactly one change popup exists after Space, and it is visible.
  const auto popups = home->findChildren<screens::tasks::ChangePopup*>();
  ASSERT_EQ(popups.size(), 1);
  EXPECT_TRUE(popups.front()->isVisible());
}

} // namespace
