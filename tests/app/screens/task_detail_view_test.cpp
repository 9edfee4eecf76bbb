// The task detail view against a real HTTP server through the real state
// graph: the header, the facts, the waterfall and timeline, the change popup,
// and the loading and error states.

#include "app/providers/app_graph.h"
#include "app/services/api_test_server.h"
#include "components/charts/session_waterfall_chart.h"
#include "components/loading_error.h"
#include "components/plain_tool_tip.h"
#include "providers/app_providers.h"
#include "screens/tasks/change_popup.h"
#include "screens/tasks/task_detail_view.h"
#include "screens/tasks/timeline_row.h"
#include "state/container.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using models::AppConfig;
using screens::tasks::ChangePopup;
using screens::tasks::TaskDetailView;
using screens::tasks::TimelineRow;
using test_support::ApiTestServer;
using test_support::waitUntil;
using namespace std::chrono_literals;
namespace p = providers;

// Body the stub server returns for the health route registered in the fixture constructor.
constexpr const char* kHealthy = R"({"status":"ok","service":"quillmark-lite","collectors":true})";
// The id contains a colon, and the first test expects an untitled task's header to show only what
// follows the first colon: "claude:4f2a-77" gives "4f2a-77".
const QString kTaskId = QStringLiteral("claude:4f2a-77");

// Builds one timeline entry as the manager sends it; payload defaults to an empty object and
// isRetrySignal to false. A true retry flag is what gives a change popup the kRetryFill header in
// the popup test.
QJsonObject timelineEvent(const char* type, const char* at, const char* summary,
                          QJsonObject payload = {}, bool retry = false) {
  return {{"eventType", type},
          {"occurredAt", at},
          {"summary", summary},
          {"isRetrySignal", retry},
          {"payload", payload}};
}

// A task as the manager writes it, with everything present.
QJsonObject fullTask() {
  // started_at is free text and is shown verbatim in the STARTED chip. The empty ended_at is shown
  // as "—" in the ENDED chip, and the token counts appear unformatted as "120000" and "3400".
  return {
      {"id", kTaskId},
      {"source_tool", "CLAUDE_CODE"},
      {"status", "COMPLETED"},
      {"retry_count", 2},
      {"title", "Fix the login form"},
      {"started_at", "yesterday at noon"},
      {"ended_at", ""},
      {"input_tokens", 120000},
      {"output_tokens", 3400},
      {"repo_name", "shop"},
      {"git_branch", "fix/login"},
      {"project_root", "/home/dev/shop"},
      {"timeline",
       QJsonArray{
           // Not in time order: the rows keep the manager's order, the waterfall sorts.
           timelineEvent("EDIT", "2025-03-07T09:00:10", "Edited the form", {{"file", "src/a.ts"}}),
           timelineEvent("SESSION_START", "2025-03-07T09:00:00", "Fix the login form",
                         {{"initialQuery", "Fix the login form"}}),
           timelineEvent("TEST_FAIL", "2025-03-07T09:00:20", "login test failed",
                         {{"test", "login"}}, true),
           // A word too long for its row still wraps.
           timelineEvent("CUSTOM_STEP", "2025-03-07T09:00:30",
                         "Read /home/dev/shop/src/components/forms/login/"
                         "LoginFormValidationRulesAndTheirVeryLongHelperNames.generated.test.ts"
                         "/and/more/and/more/and/more/and/more/and/more/and/more/and/more"),
       }},
  };
}

// Each test gets its own stub server, state graph and Container, so answers and cached provider
// state never carry over between tests.
class TaskDetailViewTest : public ::testing::Test {
protected:
  // The health answer and the config that points at the stub server's port are both in place
  // before the Container is built from the graph's overrides, so the container is built after the
  // config is stored.
  TaskDetailViewTest() {
    server.answer("GET", "/api/v1/health", {200, kHealthy});
    graph.store(AppConfig().copyWith(
        {.port = server.port(), .autoStartBackend = false, .dataDir = graph.root + "/data"}));
    scope = std::make_unique<state::Container>(graph.overrides());
  }

  // Destroys the window, and with it the view it owns, before any other member, so no widget
  // outlives the Container or server it reads from.
  ~TaskDetailViewTest() override { window.reset(); }

  // Registers the task route with a compact JSON body. The retry test shows that a later call for
  // the same route replaces the earlier answer.
  void answer(const QJsonObject& body, int status = 200) {
    server.answer("GET", "/api/v1/tasks/" + kTaskId.toStdString(),
                  {status, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString()});
  }

  // The view in a window of its own, as the tasks page holds it.
  void open() {
    // The window owns the view through its layout, so view is a non-owning pointer that is only
    // valid until window is reset.
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The back callback only counts calls, which lets a test check that one click on the back
    // button invokes it exactly once.
    view = new TaskDetailView(*scope, kTaskId, [this] { ++backs; });
    layout->addWidget(view);
    // A fixed size keeps the rendered snapshots and the popup's card limits comparable from run to
    // run.
    window->resize(1000, 900);
    window->show();
  }

  [[nodiscard]] bool showsContent() const {
    // Returns false if the content view has not appeared after 10 seconds, for example when the
    // fetch failed and the error view is showing.
    return waitUntil([&] { return view->currentView() == view->contentView(); }, 10s);
  }

  [[nodiscard]] std::vector<ChangePopup*> popups() const {
    std::vector<ChangePopup*> found;
    // Only visible popups are counted, so a popup closed by any route counts as gone, and one
    // still shown counts as present.
    for (auto* popup : window->findChildren<ChangePopup*>()) {
      if (popup->isVisible()) {
        found.push_back(popup);
      }
    }
    return found;
  }

  ChangePopup* openRow(std::size_t index) {
    // Clicks at x=300, which sits inside a row in the 1000-pixel window. The popup is returned
    // only when exactly one is visible, so a popup left open from an earlier click makes this
    // return nullptr.
    QTest::mouseClick(view->timelineRows().at(index), Qt::LeftButton, {}, QPoint(300, 10));
    const auto shown = popups();
    return shown.size() == 1 ? shown[0] : nullptr;
  }

  ApiTestServer server;
  test_support::AppGraph graph;
  std::unique_ptr<state::Container> scope;
  std::unique_ptr<QWidget> window;
  TaskDetailView* view = nullptr;
  int backs = 0;
};

using Pairs = std::vector<std::pair<QString, QString>>;

TEST_F(TaskDetailViewTest, ATaskWithOnlyItsCountsShowsFourFactsAndNoTimeline) {
  // Only id and source_tool are sent. The view falls back to ACTIVE, zero retries and zero tokens,
  // and shows only the four count chips, with no project, repo, branch or time chips.
  answer({{"id", kTaskId}, {"source_tool", "CURSOR"}});
  open();
  // This is checked straight after open, before the event loop has run, so the fetch cannot have
  // completed yet.
  EXPECT_EQ(view->currentView(), view->loadingView());
  ASSERT_TRUE(showsContent());
  EXPECT_EQ(view->headerTitle(), "4f2a-77") << "no title: the id after its first colon";
  EXPECT_EQ(view->headerTool(), "CURSOR");
  EXPECT_EQ(view->headerFacts(), " · ACTIVE · r=0");
  EXPECT_EQ(
      view->metaChips(),
      (Pairs{
          {"STATUS", "ACTIVE"}, {"RETRIES", "0"}, {"INPUT TOKENS", "0"}, {"OUTPUT TOKENS", "0"}}));
  EXPECT_EQ(view->emptyTimelineText(),
            "No events yet — task is still active or no telemetry was recorded.");
  EXPECT_FALSE(view->waterfall()->isVisibleTo(view));
  EXPECT_TRUE(view->timelineRows().empty());

  QTest::mouseClick(view->backButton(), Qt::LeftButton);
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(view->backButton()->toolTip(), components::plainToolTip("Back to tasks"));
}

TEST_F(TaskDetailViewTest, FactsWaterfallAndTimelineOfAFullTask) {
  answer(fullTask());
  open();
  ASSERT_TRUE(showsContent());
  // Lets the layout and the waterfall settle before the window is rendered to an image.
  test_support::spinFor(100ms);
  test_support::saveForEyes(test_support::render(*window), QStringLiteral("task_detail_view.png"));
  EXPECT_EQ(view->headerTitle(), "Fix the login form");
  EXPECT_EQ(view->headerFacts(), " · COMPLETED · r=2");
  EXPECT_EQ(view->metaChips(), (Pairs{{"STATUS", "COMPLETED"},
                                      {"RETRIES", "2"},
                                      {"INPUT TOKENS", "120000"},
                                      {"OUTPUT TOKENS", "3400"},
                                      {"PROJECT", "/home/dev/shop"},
                                      {"REPO", "shop"},
                                      {"BRANCH", "fix/login"},
                                      {"STARTED", "yesterday at noon"},
                                      {"ENDED", "—"}}));
  // The empty-timeline notice is blank whenever the task has events.
  EXPECT_TRUE(view->emptyTimelineText().isEmpty());

  // The waterfall plots in time order; the rows keep the manager's order.
  ASSERT_EQ(view->waterfall()->segments().size(), 4u);
  EXPECT_EQ(view->waterfall()->segments()[0].eventType, "SESSION_START");
  const auto& rows = view->timelineRows();
  ASSERT_EQ(rows.size(), 4u);
  QStringList types;
  for (const TimelineRow* row : rows) {
    types << row->typeText();
  }
  EXPECT_EQ(types, QStringList({"EDIT", "SESSION_START", "TEST_FAIL", "CUSTOM_STEP"}));

  struct Expected {
    QRgb typeColour;
    std::optional<QString> detail;
  };
  // Each row's detail comes from its payload: a file gives "Modified …", an initialQuery gives
  // "Query: …" and a test gives "Test failed: …". TEST_FAIL takes the error colour and every other
  // type the accent colour.
  const std::vector<Expected> expected{
      {theme::fixed::kAccent, QStringLiteral("Modified src/a.ts")},
      {theme::fixed::kAccent, QStringLiteral("Query: Fix the login form")},
      {theme::fixed::kError, QStringLiteral("Test failed: login")},
      {theme::fixed::kAccent, std::nullopt}, // its detail is its summary
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->typeColor(), expected[i].typeColour) << i;
    EXPECT_EQ(rows[i]->detailText(), expected[i].detail) << i;
  }
  // Only the length is checked, so the test holds whatever date and hour the timestamp is shown
  // as.
  EXPECT_EQ(rows[0]->timeText().size(), 19)
      << "yyyy-MM-dd HH:mm:ss, got " << rows[0]->timeText().toStdString();
}

TEST_F(TaskDetailViewTest, AnEventOpensInAChangePopupThatClosesEveryWay) {
  QJsonObject task = fullTask();
  // The two strings sit on either side of the popup's limit: 120 characters show inline, 121 show
  // boxed.
  const QString exactly120(120, QLatin1Char('a'));
  const QString longer(121, QLatin1Char('b'));
  task["timeline"] = QJsonArray{
      timelineEvent("TOOL_USAGE", "2025-03-07T09:00:00", "Ran the tests",
                    {{"nested", QJsonObject{{"a", 1}, {"b", "x"}}},
                     {"list", QJsonArray{1, 2}},
                     {"nothing", QJsonValue::Null},
                     {"short", exactly120},
                     {"long", longer}},
                    true),
      timelineEvent("NOTE", "2025-03-07T09:00:05", ""),
  };
  // Members in an order of their own (a JSON object here would sort them).
  std::string body = QJsonDocument(task).toJson(QJsonDocument::Compact).toStdString();
  const std::string sorted =
      QJsonDocument(task["timeline"].toArray()[0].toObject()["payload"].toObject())
          .toJson(QJsonDocument::Compact)
          .toStdString();
  const std::string ordered = R"({"nested":{"b":"x","a":1},"list":[1,2],"nothing":null,"short":")" +
                              exactly120.toStdString() + R"(","long":")" + longer.toStdString() +
                              R"("})";
  // Guards the splice: if the sorted payload were not found verbatim, find would return npos and
  // the replace below would be invalid.
  ASSERT_NE(body.find(sorted), std::string::npos);
  body.replace(body.find(sorted), sorted.size(), ordered);
  // The body is registered raw rather than through answer(), which would re-serialize it and sort
  // the keys again.
  server.answer("GET", "/api/v1/tasks/" + kTaskId.toStdString(), {200, body});
  open();
  ASSERT_TRUE(showsContent());

  ChangePopup* popup = openRow(0);
  ASSERT_NE(popup, nullptr);
  test_support::spinFor(50ms);
  test_support::saveForEyes(test_support::render(*window),
                            QStringLiteral("task_detail_change_popup.png"));
  std::vector<std::tuple<QString, QString, bool>> fields;
  for (const auto& field : popup->fields()) {
    fields.emplace_back(field.label, field.value, field.boxed);
  }
  // SUMMARY comes first, followed by the payload keys in wire order. The nested object renders as
  // "{b: x, a: 1}" and keeps b before a, and null renders as "null".
  const std::vector<std::tuple<QString, QString, bool>> expected{
      {"SUMMARY", "Ran the tests", false}, {"nested", "{b: x, a: 1}", false},
      {"list", "[1, 2]", false},           {"nothing", "null", false},
      {"short", exactly120, false},        {"long", longer, true},
  };
  EXPECT_EQ(fields, expected);
  // The first event carries the retry flag, so its header uses kRetryFill. The NOTE event further
  // down, which has no retry flag, gets kNoticeFill.
  EXPECT_EQ(popup->headerFill(), theme::fixed::kRetryFill);
  EXPECT_LE(popup->card()->width(), ChangePopup::kMaxWidth);
  EXPECT_LE(popup->card()->height(), ChangePopup::kMaxHeight);

  // The close button closes it.
  QTest::mouseClick(popup->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(popups().empty());

  // An event with neither summary nor payload: only the header and the notice.
  popup = openRow(1);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->fields().empty());
  EXPECT_EQ(popup->emptyText(), "No additional details available for this event.");
  EXPECT_EQ(popup->headerFill(), theme::fixed::kNoticeFill);
  // A click inside the card keeps it; one beside it closes it.
  QTest::mouseClick(popup, Qt::LeftButton, {}, popup->card()->geometry().center());
  EXPECT_EQ(popups().size(), 1u);
  QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(popups().empty());

  popup = openRow(1);
  ASSERT_NE(popup, nullptr);
  // Escape is the third way to close a popup, after the close button and a click beside the card.
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_TRUE(popups().empty());
}

TEST_F(TaskDetailViewTest, AFailedFetchShowsTheErrorAndRetryFetchesAgain) {
  // A 500 response with an empty JSON object as its body makes the fetch fail.
  answer({}, 500);
  open();
  ASSERT_TRUE(waitUntil(
      [&] {
        // The test waits both for the error view to exist and for the provider to stop loading, so
        // the retry button belongs to the settled error state.
        return view->errorView() != nullptr &&
               !scope->read(p::taskDetailProvider(kTaskId)).isLoading();
      },
      10s));
  auto* error = view->errorView()->findChild<components::LoadingError*>();
  ASSERT_NE(error, nullptr);
  ASSERT_NE(error->retryButton(), nullptr);
  // Counts only requests to the task route, leaving out health checks.
  const auto fetches = [&] {
    std::size_t count = 0;
    for (const auto& received : server.received()) {
      count += received.path == "/api/v1/tasks/" + kTaskId.toStdString() ? 1 : 0;
    }
    return count;
  };
  // The baseline is taken after the failed fetch has settled, so the retry must add exactly one
  // more request.
  const std::size_t before = fetches();

  // The route's answer is replaced before clicking retry, so the second fetch succeeds and the
  // four timeline rows appear.
  answer(fullTask());
  QTest::mouseClick(error->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(showsContent());
  EXPECT_EQ(view->timelineRows().size(), 4u);
  EXPECT_EQ(fetches(), before + 1);
}

} // namespace
