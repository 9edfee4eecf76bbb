/*
 * Drives a TaskListView against a local test HTTP server. Each test registers JSON answers for the
 * health and task-list endpoints, builds a state container from the test app graph, opens the view
 * and waits until the list for the current filters has arrived. Tests then change what the server
 * answers, set or invalidate providers in the container, or click and scroll the view. They check
 * what it shows (rows, pager text, buttons, empty and error states, pixels) and what it asked for,
 * by parsing the query of each list request the server received. Page indexes are 0-based in
 * requests and in the stored page provider but shown 1-based, with 80 tasks per page.
 */
#include "app/providers/app_graph.h"
#include "app/services/api_test_server.h"
#include "components/cursor_list_tile.h"
#include "components/loading_error.h"
#include "providers/app_providers.h"
#include "screens/tasks/task_list_view.h"
#include "state/container.h"
#include "support/pixels.h"
#include "support/plain_text.h"
#include "support/wait.h"
#include "theme/colors.h"

#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using models::AppConfig;
using models::DashboardFilters;
using screens::tasks::TaskListView;
using test_support::ApiTestServer;
using test_support::waitUntil;
using namespace std::chrono_literals;
namespace p = providers;

// Body of the health endpoint's answer, registered in the fixture before any view is built.
constexpr const char* kHealthy = R"({"status":"ok","service":"quillmark-lite","collectors":true})";
// The exact text the view must show for a page with no tasks; it is compared whole.
constexpr const char* kEmptyText = "No tasks. Start coding with Cursor/Claude or run npm run seed.";

// A task as the manager lists it; task n is "cursor:task-n" titled "Task n".
QJsonObject task(int n, const char* tool = "cursor") {
  // retry_count cycles 0 to 3 with n, e.g. task 6 gets 6 % 4 = 2, while status is COMPLETED for
  // every task.
  return {{"id", QStringLiteral("cursor:task-%1").arg(n)},
          {"source_tool", tool},
          {"status", "COMPLETED"},
          {"retry_count", n % 4},
          {"title", QStringLiteral("Task %1").arg(n)}};
}

// A page of tasks first..first+count-1 out of `total`.
QJsonObject page(int first, int count, int total) {
  QJsonArray items;
  // Numbers run from first, so page(81, 1, 81) yields just task 81 while totalCount still says 81.
  for (int n = first; n < first + count; ++n) {
    items.append(task(n));
  }
  // totalCount is set apart from the items, which lets a test claim a long list while sending a
  // single page.
  return {{"items", items}, {"totalCount", total}};
}

// What one request for the list asked for.
struct ListRequest {
  // Each field holds the query value as sent, or an empty string when the request had no such
  // item.
  QString page;
  QString size;
  QString sourceTool;
};

class TaskListViewTest : public ::testing::Test {
protected:
  // Registers the health answer and a default three-task list first. It then stores a config with
  // the test server's port, backend auto-start off and data under the graph's root, and only after
  // that builds the container from the graph's overrides. Tests may replace the list answer before
  // calling open().
  TaskListViewTest() {
    server.answer("GET", "/api/v1/health", {200, kHealthy});
    answer(page(1, 3, 3));
    graph.store(AppConfig().copyWith(
        {.port = server.port(), .autoStartBackend = false, .dataDir = graph.root + "/data"}));
    scope = std::make_unique<state::Container>(graph.overrides());
  }

  // Destroys the view before any member, so neither the view nor its selection callback, which
  // captures this and fills chosen, outlives the container or the vector.
  ~TaskListViewTest() override { view.reset(); }

  // Replaces the list endpoint's answer for requests made from now on. A non-zero delay holds the
  // reply back, so a test can look at the view while a fetch is still running.
  void answer(const QJsonObject& body, int status = 200, std::chrono::milliseconds delay = 0ms) {
    server.answer("GET", "/api/v1/tasks",
                  {status, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                   "application/json", delay});
  }

  // Builds the view on the shared container with a callback that records each chosen task id,
  // shows it at the given size and waits for the first list. The ASSERT only returns from open()
  // itself, not from the calling test.
  void open(QSize size = {900, 600}) {
    view =
        std::make_unique<TaskListView>(*scope, [this](const QString& id) { chosen.push_back(id); });
    view->resize(size);
    view->show();
    ASSERT_TRUE(settled()) << "the list never arrived";
  }

  // Read from the container on every call, so after a filter change the tasks provider is looked
  // up under the new filters.
  [[nodiscard]] DashboardFilters filters() const {
    return scope->read(p::dashboardFiltersProvider);
  }
  // The 0-based page index as stored, which may differ from the page the pager shows.
  [[nodiscard]] std::int64_t storedPage() const { return scope->read(p::tasksPageProvider); }

  // The current filters' list has arrived and the view shows what it says.
  [[nodiscard]] bool settled() {
    // Polls for up to ten seconds until the tasks provider for the current filters has stopped
    // loading and the view has dropped its loading state. Checking both means a finished provider
    // with a view still showing loading does not count.
    return waitUntil(
        [&] {
          return !scope->read(p::tasksProvider(filters())).isLoading() && !view->isShowingLoading();
        },
        10s);
  }

  [[nodiscard]] std::vector<ListRequest> listRequests() const {
    std::vector<ListRequest> requests;
    for (const auto& received : server.received()) {
      if (received.path == "/api/v1/tasks") {
        // Only requests to the list path count. Each target's query is parsed, so a target like
        // /api/v1/tasks?page=1&size=80 gives page "1" and size "80".
        const QUrlQuery query(QUrl(QString::fromStdString(received.target)).query());
        requests.push_back({query.queryItemValue("page"), query.queryItemValue("size"),
                            query.queryItemValue("sourceTool")});
      }
    }
    return requests;
  }

  // True if any list request so far asked for that page, not just the last one.
  [[nodiscard]] bool requested(const QString& pageIndex) const {
    const auto requests = listRequests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const ListRequest& r) { return r.page == pageIndex; });
  }

  // A row that was never built fails the current test but returns a default RowView, so the
  // caller's later checks still run against empty fields.
  [[nodiscard]] TaskListView::RowView row(int index) const {
    const auto built = view->builtRow(index);
    EXPECT_TRUE(built.has_value()) << "row " << index << " was not made";
    return built.value_or(TaskListView::RowView{});
  }

  // Moving the vertical bar is what scrolls the area, and that lets the view build the rows that
  // come into sight.
  void scrollTo(int value) { view->scrollArea()->verticalScrollBar()->setValue(value); }

  ApiTestServer server;
  test_support::AppGraph graph;
  std::unique_ptr<state::Container> scope;
  std::unique_ptr<TaskListView> view;
  std::vector<QString> chosen;
};

// Exactly 80 tasks fill one page, since ceil(80 / 80) = 1, so there is no pager. Rows are numbered
// from page index 0, so the first is 0 * 80 + 1 = 1.
TEST_F(TaskListViewTest, ExactlyOnePageOfEightyShowsNoPagerAndNumbersTheRowsFromOne) {
  answer(page(1, 80, 80));
  open();
  EXPECT_TRUE(view->isShowingRows());
  EXPECT_FALSE(view->isPagerShown()) << "80 tasks fit one page";
  EXPECT_EQ(view->rowCount(), 80);
  EXPECT_EQ(row(0).number, "1");
  EXPECT_EQ(row(0).title, "Task 1");
  // Rows are built only as they come into view, so row 79 exists only after scrolling to the
  // bottom.
  scrollTo(view->scrollArea()->verticalScrollBar()->maximum());
  EXPECT_EQ(row(79).number, "80");
  EXPECT_EQ(row(79).title, "Task 80");

  const auto requests = listRequests();
  ASSERT_FALSE(requests.empty());
  // The request carries the 0-based index while the rows start at 1.
  EXPECT_EQ(requests.back().page, "0");
  EXPECT_EQ(requests.back().size, "80");
}

TEST_F(TaskListViewTest, EightyOneTasksPageForwardAndBackWithThePageInTheRequest) {
  // 81 tasks at 80 per page give ceil(81 / 80) = 2 pages, so the pager appears, with previous off
  // on the first page.
  answer(page(1, 80, 81));
  open();
  ASSERT_TRUE(view->isPagerShown());
  EXPECT_EQ(view->pagerText(), "Page 1 of 2 · 81 tasks");
  EXPECT_FALSE(view->previousButton()->isEnabled());
  EXPECT_TRUE(view->nextButton()->isEnabled());
  test_support::saveForEyes(test_support::render(*view), "task-list-first-page.png");

  // While the next page is on its way, the page shown stays as it was.
  answer(page(81, 1, 81), 200, 300ms);
  QTest::mouseClick(view->nextButton(), Qt::LeftButton);
  // The click stores the new index at once, before its answer arrives.
  EXPECT_EQ(storedPage(), 1);
  EXPECT_TRUE(view->isShowingRows());
  EXPECT_EQ(view->pagerText(), "Page 1 of 2 · 81 tasks");
  ASSERT_TRUE(waitUntil([&] { return view->pagerText() == "Page 2 of 2 · 81 tasks"; }, 10s));
  // Page index 1 was requested, with the page size unchanged.
  EXPECT_TRUE(requested("1"));
  EXPECT_EQ(listRequests().back().size, "80");
  EXPECT_TRUE(view->previousButton()->isEnabled());
  EXPECT_FALSE(view->nextButton()->isEnabled());
  ASSERT_EQ(view->rowCount(), 1);
  EXPECT_EQ(row(0).number, "81");
  EXPECT_EQ(row(0).title, "Task 81");

  // A disabled button does nothing.
  QTest::mouseClick(view->nextButton(), Qt::LeftButton);
  // The stored index stays 1 rather than going to 2.
  EXPECT_EQ(storedPage(), 1);

  answer(page(1, 80, 81));
  QTest::mouseClick(view->previousButton(), Qt::LeftButton);
  // Previous stores 0 at once, and the 80-row page then replaces the single row.
  EXPECT_EQ(storedPage(), 0);
  ASSERT_TRUE(waitUntil([&] { return view->pagerText() == "Page 1 of 2 · 81 tasks"; }, 10s));
  EXPECT_EQ(listRequests().back().page, "0");
  EXPECT_EQ(row(0).number, "1");
  EXPECT_EQ(view->rowCount(), 80);
}

TEST_F(TaskListViewTest, ThePagerCountsWholePagesWithinItsBounds) {
  struct Case {
    std::int64_t total;
    std::int64_t storedPage;
    const char* pager;
    const char* firstNumber;
    bool previous;
    bool next;
  };
  // Each case sets a stored index and a total. The shown page is the index held within [0, pages -
  // 1], and the first row is that held index * 80 + 1. For 100,000,000 tasks, ceil gives 1,250,000
  // pages, capped at 999,999, so index 1,500,000 is held at 999,998 and its first row is 999,998 *
  // 80 + 1 = 79,999,841.
  const std::vector<Case> cases{
      {81, 0, "Page 1 of 2 · 81 tasks", "1", false, true},
      {160, 1, "Page 2 of 2 · 160 tasks", "81", true, false},
      {161, 1, "Page 2 of 3 · 161 tasks", "81", true, true},
      {161, 2, "Page 3 of 3 · 161 tasks", "161", true, false},
      {100'000'000, 0, "Page 1 of 999999 · 100000000 tasks", "1", false, true},
      {100'000'000, 1'500'000, "Page 999999 of 999999 · 100000000 tasks", "79999841", true, false},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pager);
    // Each answer carries a single task but the case's total, so only the pager's arithmetic and
    // the first row's number vary between cases.
    answer(QJsonObject{{"items", QJsonArray{task(1)}}, {"totalCount", qint64(c.total)}});
    scope->set(p::tasksPageProvider, c.storedPage);
    // Invalidating forces a new fetch for the current filters, so the case's answer is the one
    // shown.
    scope->invalidate(p::tasksProvider(filters()));
    ASSERT_TRUE(waitUntil([&] { return view->pagerText() == c.pager; }, 10s))
        << view->pagerText().toStdString();
    EXPECT_TRUE(view->isPagerShown());
    EXPECT_EQ(row(0).number, c.firstNumber);
    EXPECT_EQ(view->previousButton()->isEnabled(), c.previous);
    EXPECT_EQ(view->nextButton()->isEnabled(), c.next);
  }
}

TEST_F(TaskListViewTest, AStoredPageBeyondTheLastIsShownAsTheLastAndLeftAsStored) {
  // Stored index 5 against 81 tasks gives 2 pages. The view shows the held index 1 (Page 2 of 2,
  // rows from 81), while the request and the stored value keep 5.
  scope->set(p::tasksPageProvider, std::int64_t{5});
  answer(page(81, 2, 81)); // a manager that still answers for the index
  open();
  EXPECT_TRUE(requested("5")) << "the request uses the index as stored";
  EXPECT_EQ(storedPage(), 5) << "showing does not rewrite the index";
  ASSERT_TRUE(view->isPagerShown());
  EXPECT_EQ(view->pagerText(), "Page 2 of 2 · 81 tasks");
  EXPECT_EQ(row(0).number, "81");
  EXPECT_EQ(row(1).number, "82");
  EXPECT_FALSE(view->nextButton()->isEnabled());
  ASSERT_TRUE(view->previousButton()->isEnabled());

  answer(page(1, 80, 81));
  // Previous steps back from the shown index 1 and stores 0; it does not step from the stored 5 to
  // 4.
  QTest::mouseClick(view->previousButton(), Qt::LeftButton);
  EXPECT_EQ(storedPage(), 0) << "previous goes to the page before the one shown";
  ASSERT_TRUE(waitUntil([&] { return view->pagerText() == "Page 1 of 2 · 81 tasks"; }, 10s));
}

TEST_F(TaskListViewTest, APageWithoutTasksShowsTheNoTasksTextWithoutPagerWhateverTheCount) {
  struct Case {
    const char* name;
    std::int64_t storedPage;
    const char* body;
  };
  // There are three bodies with no items: one with no fields at all, one claiming 200 tasks, and
  // one at index 5 whose count is under a snake_case key. Each must give the empty text and no
  // pager.
  const std::vector<Case> cases{
      {"no body fields", 0, "{}"},
      {"empty page of a long list", 0, R"({"items":[],"totalCount":200})"},
      {"index beyond the last page", 5, R"({"items":[],"total_count":81})"},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // From a list with rows, as the page is left showing between cases.
    answer(page(1, 3, 3));
    scope->set(p::tasksPageProvider, std::int64_t{0});
    scope->invalidate(p::tasksProvider(filters()));
    // Waiting for three rows makes each case start from a view that shows rows.
    ASSERT_TRUE(waitUntil([&] { return view->isShowingRows() && view->rowCount() == 3; }, 10s));

    // Registered as a raw string so that an object with no fields at all can be sent.
    server.answer("GET", "/api/v1/tasks", {200, c.body});
    scope->set(p::tasksPageProvider, c.storedPage);
    scope->invalidate(p::tasksProvider(filters()));
    ASSERT_TRUE(waitUntil([&] { return view->isShowingEmptyText(); }, 10s));
    EXPECT_EQ(view->emptyText(), kEmptyText);
    EXPECT_FALSE(view->isPagerShown());
    EXPECT_EQ(view->rowCount(), 0);
    // An empty page leaves the stored index untouched, and that index is what gets requested.
    EXPECT_EQ(storedPage(), c.storedPage);
    EXPECT_EQ(listRequests().back().page, QString::number(c.storedPage));
  }
  // The view counts no built rows once the list is empty, even before the old tiles are deleted.
  EXPECT_EQ(view->builtRowCount(), 0);
  // Rows go once the event loop is back (one of them may be what got us here).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(view->findChildren<components::CursorListTile*>().isEmpty())
      << "the rows of the last list are gone";
}

TEST_F(TaskListViewTest, TitlesAndToolNamesThatLookLikeMarkupShowAsTyped) {
  // Each title from the test support set, and a tool name wrapped in italic tags, must reach the
  // screen as literal text.
  const QStringList& titles = test_support::markupLikeTitles();
  QJsonArray items;
  for (int i = 0; i < titles.size(); ++i) {
    items.append(QJsonObject{{"id", QStringLiteral("claude:%1").arg(i)},
                             {"source_tool", QStringLiteral("<i>tool</i> %1").arg(i)},
                             {"title", titles[i]}});
  }
  answer(QJsonObject{{"items", items}, {"totalCount", static_cast<int>(titles.size())}});
  // The window is wide enough that no title is elided, so the shown title can be compared whole.
  open({1100, 600});
  ASSERT_EQ(view->rowCount(), titles.size());
  for (int i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE(titles[i].toStdString());
    const TaskListView::RowView shown = row(i);
    EXPECT_EQ(shown.titleShown, titles[i]) << "room enough: nothing cut";
    const QString tool = QStringLiteral("<i>tool</i> %1").arg(i);
    EXPECT_EQ(shown.tool, tool);
    int checked = 0;
    // Each label in the tile whose text equals the title or the tool name is checked for
    // plain-text format and for drawing as plain text; exactly two must match.
    for (QLabel* label : shown.tile->findChildren<QLabel*>()) {
      if (label->text() == titles[i] || label->text() == tool) {
        ++checked;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_TRUE(test_support::drawsAsPlainText(*label)) << label->text().toStdString();
      }
    }
    EXPECT_EQ(checked, 2) << "the title and the tool's name each in a label";
  }
}

TEST_F(TaskListViewTest, ARowShowsNumberLabelToolAndCountsAndReportsTheFullId) {
  // The items probe fallbacks. A blank title gives the id after its first colon (42). An id with
  // several colons keeps everything after the first (b:c), and an id with none is used whole. A
  // missing status shows ACTIVE, a missing retry count shows 0, and a camelCase sourceTool key is
  // read like source_tool. No tool at all gives an empty name in the unknown colour.
  const QJsonArray items{
      QJsonObject{{"id", "claude:42"},
                  {"source_tool", "claude"},
                  {"title", "   "},
                  {"retry_count", 3},
                  {"status", "ABANDONED"}},
      QJsonObject{{"id", "cursor:abc"}, {"sourceTool", "CURSOR"}, {"title", "  Fix login  "}},
      QJsonObject{{"id", "a:b:c"}, {"source_tool", "aider"}},
      QJsonObject{{"id", "plain"}},
  };
  answer(QJsonObject{{"items", items}, {"totalCount", 4}});
  open();
  struct Expected {
    const char* number;
    const char* title;
    const char* tool;
    QRgb color;
    const char* details;
  };
  const std::vector<Expected> expected{
      {"1", "42", "claude", theme::fixed::kBrandClaudeCode, " · retries 3 · ABANDONED"},
      {"2", "Fix login", "CURSOR", theme::fixed::kBrandCursor, " · retries 0 · ACTIVE"},
      {"3", "b:c", "aider", theme::fixed::kBrandAider, " · retries 0 · ACTIVE"},
      {"4", "plain", "", theme::fixed::kBrandUnknown, " · retries 0 · ACTIVE"},
  };
  ASSERT_EQ(view->rowCount(), 4);
  for (int i = 0; i < 4; ++i) {
    const Expected& e = expected[static_cast<std::size_t>(i)];
    SCOPED_TRACE(e.title);
    const TaskListView::RowView shown = row(i);
    EXPECT_EQ(shown.number, e.number);
    EXPECT_EQ(shown.title, e.title);
    EXPECT_EQ(shown.titleShown, e.title) << "room enough: nothing cut";
    EXPECT_EQ(shown.tool, e.tool);
    EXPECT_EQ(shown.iconTool, e.tool);
    EXPECT_EQ(shown.toolColor.rgba(), e.color);
    EXPECT_EQ(shown.details, e.details);
  }

  // Clicks report the whole id, colons included, not the shortened title.
  QTest::mouseClick(row(0).tile, Qt::LeftButton);
  QTest::mouseClick(row(2).tile, Qt::LeftButton);
  EXPECT_EQ(chosen, (std::vector<QString>{"claude:42", "a:b:c"})) << "the full ids";
}

TEST_F(TaskListViewTest, ALongTitleIsCutToOneLineWithAnEllipsis) {
  // 28 characters repeated 12 times and trimmed to 335 is far wider than a 480-pixel window.
  const QString longTitle = QString("Refactor the session reader ").repeated(12).trimmed();
  answer(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "cursor:1"}, {"title", longTitle}}}},
                     {"totalCount", 1}});
  open({480, 300});
  const TaskListView::RowView shown = row(0);
  EXPECT_EQ(shown.title, longTitle);
  // U+2026 is the single-character ellipsis. The shown title is shorter than the full one, and the
  // tile keeps the one-line row height within the viewport's width.
  EXPECT_TRUE(shown.titleShown.endsWith(QChar(0x2026))) << shown.titleShown.toStdString();
  EXPECT_LT(shown.titleShown.size(), longTitle.size());
  EXPECT_EQ(shown.tile->height(), view->rowHeight()) << "still one line";
  EXPECT_LE(shown.tile->width(), view->scrollArea()->viewport()->width());
}

TEST_F(TaskListViewTest, RowsAreMadeOnlyAsTheyScrollIntoView) {
  answer(page(1, 80, 80));
  open({900, 600});
  const int height = view->rowHeight();
  ASSERT_GT(height, 0);
  const int viewport = view->scrollArea()->viewport()->height();
  const int first = view->builtRowCount();
  // Enough rows are built to cover the viewport; e.g. a 560-pixel viewport with 40-pixel rows
  // needs at least 14.
  EXPECT_GE(first * height, viewport) << "the visible rows are all there";
  EXPECT_LT(first, 80) << "but not the whole page";
  for (int i = 0; i < first; ++i) {
    EXPECT_TRUE(view->builtRow(i).has_value()) << "made from the top: " << i;
  }
  EXPECT_FALSE(view->builtRow(79).has_value());
  // The content widget is sized for all 80 rows up front, so the scroll range spans the whole page
  // even though most rows are unbuilt.
  EXPECT_EQ(view->scrollArea()->widget()->height(), 80 * height) << "room for every row";

  // The middle of the page: its rows appear, the end still does not exist.
  scrollTo(40 * height);
  EXPECT_EQ(row(40).number, "41");
  EXPECT_EQ(row(40).tile->y(), 40 * height);
  EXPECT_FALSE(view->builtRow(79).has_value());
  const int middle = view->builtRowCount();
  EXPECT_GT(middle, first);

  // Jumping straight to the bottom builds only the rows now visible; those in between are skipped.
  scrollTo(view->scrollArea()->verticalScrollBar()->maximum());
  EXPECT_EQ(row(79).number, "80");
  EXPECT_GT(view->builtRowCount(), middle);
  EXPECT_LT(view->builtRowCount(), 80) << "rows scrolled past without stopping stay unmade";

  // A taller window shows more rows and makes them.
  scrollTo(0);
  const int before = view->builtRowCount();
  // Growing the window by 20 row heights must build more rows from the top, index 25 among them.
  view->resize(900, 600 + 20 * height);
  EXPECT_TRUE(waitUntil([&] { return view->builtRowCount() > before; }));
  EXPECT_TRUE(view->builtRow(25).has_value());
}

TEST_F(TaskListViewTest, ARefreshKeepsTheRowsOnScreenAndFillsThemInPlace) {
  answer(page(1, 5, 5));
  open();
  components::CursorListTile* const tile = row(0).tile;

  // The new answer drops the fifth task and renames the first. Its delay keeps the refetch running
  // while the view is checked.
  QJsonObject body = page(1, 4, 4);
  QJsonObject changed = body["items"].toArray()[0].toObject();
  changed["title"] = "Renamed";
  QJsonArray items = body["items"].toArray();
  items[0] = changed;
  body["items"] = items;
  answer(body, 200, 300ms);
  scope->invalidate(p::tasksProvider(filters()));
  // Reading runs the query again now, and the view hears of it.
  ASSERT_TRUE(scope->read(p::tasksProvider(filters())).isRefreshing());
  // A refresh of the same filters keeps the old five rows on screen rather than switching to a
  // loading state.
  EXPECT_TRUE(view->isShowingRows()) << "no spinner during a refresh";
  EXPECT_EQ(view->rowCount(), 5);
  ASSERT_TRUE(waitUntil([&] { return view->rowCount() == 4; }, 10s));
  // The first tile object is reused and refilled rather than replaced, and the fifth row is no
  // longer built.
  EXPECT_EQ(row(0).tile, tile) << "the same row, filled again";
  EXPECT_EQ(row(0).title, "Renamed");
  EXPECT_FALSE(view->builtRow(4).has_value());
}

TEST_F(TaskListViewTest, AFailureShowsTheErrorAndRetryFetchesTheListAgain) {
  answer(QJsonObject{{"error", "boom"}}, 500);
  // Built by hand with a callback that ignores choices; the test waits for the error view, not for
  // a settled list.
  view = std::make_unique<TaskListView>(*scope, [](const QString&) {});
  view->resize(900, 600);
  view->show();
  ASSERT_TRUE(waitUntil([&] { return view->errorView() != nullptr; }, 10s));
  // The error view sits inside the widget the view currently shows, and its text starts with the
  // exception name and the status 500.
  EXPECT_EQ(view->currentView(), view->errorView()->parentWidget());
  EXPECT_TRUE(view->errorView()->text().startsWith("ApiException(500)"))
      << view->errorView()->text().toStdString();
  ASSERT_NE(view->errorView()->retryButton(), nullptr);
  test_support::saveForEyes(test_support::render(*view), "task-list-error.png");

  answer(page(1, 3, 3), 200, 300ms);
  const std::size_t before = listRequests().size();
  // Retry with a delayed good answer. The error stays while the new request runs, then rows
  // replace it, and at least one more list request has reached the server.
  QTest::mouseClick(view->errorView()->retryButton(), Qt::LeftButton);
  EXPECT_NE(view->errorView(), nullptr) << "the error stays until the new outcome";
  ASSERT_TRUE(waitUntil([&] { return view->isShowingRows(); }, 10s));
  EXPECT_GT(listRequests().size(), before);
  EXPECT_EQ(view->errorView(), nullptr);
  EXPECT_EQ(row(2).title, "Task 3");
}

TEST_F(TaskListViewTest, NewFiltersStartOnTheFirstPageAndFetchTheirOwnList) {
  // Stored index 2 on 400 tasks gives ceil(400 / 80) = 5 pages, so Page 3 of 5 with rows from 2 *
  // 80 + 1 = 161. Scrolling to the bottom lets the test check later that the scroll is reset.
  answer(page(161, 80, 400));
  scope->set(p::tasksPageProvider, std::int64_t{2});
  open();
  EXPECT_EQ(view->pagerText(), "Page 3 of 5 · 400 tasks");
  scrollTo(view->scrollArea()->verticalScrollBar()->maximum());

  answer(page(1, 80, 80), 200, 300ms);
  const DashboardFilters cursorOnly = filters().copyWith({.sourceTool = QStringLiteral("cursor")});
  // Changing the filters resets the stored page to 0 at once. The new filters have no list yet, so
  // the view shows loading rather than the old rows.
  scope->set(p::dashboardFiltersProvider, cursorOnly);
  EXPECT_EQ(storedPage(), 0);
  EXPECT_TRUE(view->isShowingLoading()) << "another list: nothing to show yet";
  ASSERT_TRUE(settled());
  EXPECT_FALSE(view->isPagerShown());
  EXPECT_EQ(row(0).number, "1");
  EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
  bool sawNewFilters = false;
  // Only requests carrying the new tool filter are checked, and each of them must ask for page 0.
  for (const ListRequest& request : listRequests()) {
    if (request.sourceTool == "cursor") {
      sawNewFilters = true;
      EXPECT_EQ(request.page, "0") << "never the old filters' page";
    }
  }
  EXPECT_TRUE(sawNewFilters);

  // A stored index beyond the end returns to 0 with the next change as well.
  answer(QJsonObject{{"items", QJsonArray{}}, {"totalCount", 2}});
  // Index 7 against a total of 2 yields an empty page, not a clamped one.
  scope->set(p::tasksPageProvider, std::int64_t{7});
  ASSERT_TRUE(waitUntil([&] { return view->isShowingEmptyText(); }, 10s));
  answer(page(1, 2, 2));
  // Setting an equal copy of the filters still resets the index to 0 before the list settles with
  // rows.
  scope->set(p::dashboardFiltersProvider, cursorOnly.copyWith());
  EXPECT_EQ(storedPage(), 0);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(view->isShowingRows());
}

TEST_F(TaskListViewTest, TheListLooksLikeTheShellsRows) {
  QJsonArray items;
  // Twelve tasks cycle through nine tool names; index 3 gets an overlong title and index 5 no
  // title. A total of 170 at stored page 1 numbers them from 1 * 80 + 1 = 81.
  const std::vector<const char*> tools{"cursor", "claude",   "warp",           "windsurf", "cline",
                                       "aider",  "continue", "github_copilot", "mystery"};
  for (int i = 0; i < 12; ++i) {
    QJsonObject t = task(i + 81, tools[static_cast<std::size_t>(i) % tools.size()]);
    if (i == 3) {
      t["title"] = QString("A very long title that will not fit on one line ").repeated(4);
    }
    if (i == 5) {
      t.remove("title");
    }
    items.append(t);
  }
  answer(QJsonObject{{"items", items}, {"totalCount", 170}});
  scope->set(p::tasksPageProvider, std::int64_t{1});
  open({760, 520});
  const QImage image = test_support::render(*view);
  test_support::saveForEyes(image, "task-list.png");

  // The number column is muted and the tool names wear their brand colour.
  const auto hasColour = [&](QWidget* area, QRgb colour) {
    // Scans each pixel of the widget's rectangle, mapped into the view's coordinates, in the
    // rendered image for one within a tolerance of 12 of the colour.
    const QRect rect(area->mapTo(view.get(), QPoint(0, 0)), area->size());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      for (int x = rect.left(); x <= rect.right(); ++x) {
        if (test_support::near(image.pixel(x, y), colour, 12)) {
          return true;
        }
      }
    }
    return false;
  };
  const auto* firstTile = row(0).tile;
  auto labels = firstTile->findChildren<QLabel*>();
  QLabel* number = nullptr;
  QLabel* tool = nullptr;
  // In the first tile, the number label reads 81 and the tool label the first tool name.
  for (QLabel* label : labels) {
    if (label->text() == "81") {
      number = label;
    } else if (label->text() == "cursor") {
      tool = label;
    }
  }
  ASSERT_NE(number, nullptr);
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(hasColour(number, theme::fixed::kMuted));
  EXPECT_TRUE(hasColour(tool, theme::fixed::kBrandCursor));

  // Hover tints the row.
  QWidget* second = row(1).tile;
  // An enter event sent to the second tile hovers it without moving the real cursor. The pixel two
  // below its top centre must then differ from the unhovered image.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(second, &enter);
  const QImage hovered = test_support::render(*view);
  test_support::saveForEyes(hovered, "task-list-hover.png");
  const QPoint inside = second->mapTo(view.get(), QPoint(second->width() / 2, 2));
  EXPECT_NE(hovered.pixel(inside), image.pixel(inside));

  answer(QJsonObject{{"items", QJsonArray{}}, {"totalCount", 0}});
  // Page index 4 with an empty answer and a zero total shows the empty text, which is saved for
  // inspection.
  scope->set(p::tasksPageProvider, std::int64_t{4});
  ASSERT_TRUE(waitUntil([&] { return view->isShowingEmptyText(); }, 10s));
  test_support::saveForEyes(test_support::render(*view), "task-list-empty.png");
}

} // namespace
