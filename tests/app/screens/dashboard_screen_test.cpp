/*
 * Drives the dashboard screen against a local test HTTP server that answers the health and
 * dashboard routes with canned JSON, then reads back what the screen shows. Each test points the
 * stored app configuration at that server, opens a state container over it, and creates the screen
 * inside that container. The screen reads the filters provider, loads the dashboard provider keyed
 * by those filters, and switches between its loading, error and scroll-area views. Tests change
 * filters through chip arrows, force reloads by invalidating providers, and inspect both the
 * widgets and the request targets the server recorded.
 */
#include "app/providers/app_graph.h"
#include "app/services/api_test_server.h"
#include "components/charts/hourly_activity_chart.h"
#include "components/charts/retry_trend_chart.h"
#include "components/cursor_panel.h"
#include "components/kpi_card.h"
#include "components/live_kpi_card.h"
#include "components/loading_error.h"
#include "providers/app_providers.h"
#include "screens/dashboard/dashboard_content.h"
#include "screens/dashboard/local_models_list.h"
#include "screens/dashboard/model_table.h"
#include "screens/dashboard/source_tool_rows.h"
#include "screens/dashboard_screen.h"
#include "state/container.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"
#include "theme/pulsing_dot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using models::AppConfig;
using models::DashboardFilters;
using screens::DashboardScreen;
using screens::dashboard::DashboardContent;
using screens::dashboard::FilterChipKind;
using test_support::ApiTestServer;
using test_support::waitUntil;
using namespace std::chrono_literals;
namespace p = providers;

// Canned health body, served for every health request for the fixture's lifetime.
constexpr const char* kHealthy = R"({"status":"ok","service":"quillmark-lite","collectors":true})";

// Keeps the given order, one object per pair with the tool name and its count; order matters
// because the source-tool rows keep it.
QJsonArray tools(std::initializer_list<std::pair<const char*, int>> entries) {
  QJsonArray list;
  for (const auto& [tool, count] : entries) {
    list.append(QJsonObject{{"sourceTool", tool}, {"count", count}});
  }
  return list;
}

// One byModel entry with its cost in US dollars; the model table shows input plus output as the
// token total.
QJsonObject modelStat(const char* name, double cost, int in, int out, int events) {
  return {{"model", name},
          {"inputTokens", in},
          {"outputTokens", out},
          {"events", events},
          {"estimatedCostUsd", cost}};
}

// Marks a stat as having no price, so the model table shows "unpriced" instead of a zero cost.
QJsonObject unpriced(QJsonObject stat) {
  stat["priced"] = false;
  return stat;
}

// A dashboard body as the manager writes it.
QJsonObject sampleBody() {
  // Numbers are picked so each card has a known value and delta: 50 tasks against 40 gives
  // "+25.0%", a 0.2 retry rate against 0.1 gives "+100.0%", and $6.50 over 50 tasks gives "$0.130"
  // per task. prevAgentCount is 0, so the agents card has nothing to compare with.
  return {
      {"taskCount", 50},
      {"prevTaskCount", 40},
      {"activeCount", 4},
      {"prevActiveCount", 2},
      {"completedCount", 39},
      {"prevCompletedCount", 30},
      {"abandonedCount", 7},
      {"prevAbandonedCount", 8},
      {"totalRetries", 119},
      {"prevTotalRetries", 100},
      {"avgRetries", 2.38},
      {"prevAvgRetries", 2.5},
      {"retryRate", 0.2},
      {"prevRetryRate", 0.1},
      {"inputTokens", 5'000'000},
      {"prevInputTokens", 4'000'000},
      {"outputTokens", 312'600},
      {"prevOutputTokens", 300'000},
      {"agentCount", 5},
      {"prevAgentCount", 0},
      {"estimatedCostUsd", 6.5},
      {"prevEstimatedCostUsd", 4.0},
      {"byTool", tools({{"CURSOR", 11}, {"CLAUDE_CODE", 7}})},
      {"byModel", QJsonArray{modelStat("gpt-4o", 2.86, 1'000'000, 200'000, 47),
                             modelStat("claude-sonnet", 1.1, 400'000, 10'000, 20)}},
      {"retryTrend",
       QJsonArray{QJsonObject{{"day", "2026-12-15"}, {"retries", 80}, {"tasks", 30}},
                  QJsonObject{{"day", "2026-12-16"}, {"retries", 39}, {"tasks", 20}}}},
      {"availableTools", QJsonArray{"cursor", "claude"}},
      {"availableModels", QJsonArray{"gpt-4o", "claude-sonnet"}},
      {"availableAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "alice@box"}},
                                     QJsonObject{{"id", "a2"}, {"name", "bob@box"}}}},
  };
}

// Owns the test server, the temporary app graph, the state container and the screen; the screen is
// only built by open(), so a test can change the served body or the filters first.
class DashboardScreenTest : public ::testing::Test {
protected:
  // Routes are registered before the screen is opened, so its first dashboard fetch already finds
  // an answer; autoStartBackend is off, so the test server alone answers.
  DashboardScreenTest() {
    server.answer("GET", "/api/v1/health", {200, kHealthy});
    answer(sampleBody());
    graph.store(AppConfig().copyWith(
        {.port = server.port(), .autoStartBackend = false, .dataDir = graph.root + "/data"}));
    scope = std::make_unique<state::Container>(graph.overrides());
  }

  // Drops the screen before any member goes, so it never outlives the container, server or graph
  // it reads from.
  ~DashboardScreenTest() override { page.reset(); }

  // Replaces the dashboard answer for all later requests; a nonzero delay keeps a fetch in flight
  // long enough for a test to look at the refreshing or retrying state.
  void answer(const QJsonObject& body, int status = 200, std::chrono::milliseconds delay = 0ms) {
    server.answer("GET", "/api/v1/dashboard",
                  {status, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                   "application/json", delay});
  }

  // An empty clock leaves the choice of time source to the screen; a test opening a second time
  // replaces the earlier screen.
  void open(DashboardScreen::Clock clock = {}, QSize size = {1060, 800}) {
    page = std::make_unique<DashboardScreen>(*scope, std::move(clock));
    page->resize(size);
    page->show();
    ASSERT_TRUE(settled()) << "the dashboard never showed its content";
  }

  // Read from the container at call time, so after a chip click it returns the new value.
  [[nodiscard]] DashboardFilters filters() const {
    return scope->read(p::dashboardFiltersProvider);
  }

  // The current filters' dashboard has arrived and the page shows it.
  [[nodiscard]] bool settled() {
    return waitUntil(
        [&] {
          return !scope->read(p::dashboardProvider(filters())).isLoading() &&
                 page->content() != nullptr && page->currentView() == page->scrollArea();
        },
        10s);
  }

  // Dereferences without a check; call it only after open() or settled() has succeeded.
  [[nodiscard]] DashboardContent& content() const { return *page->content(); }

  // step is -1 for the left arrow and +1 for the right; the null check stops the test before it
  // clicks a chip kind that has no such arrow.
  void click(FilterChipKind kind, int step) {
    QAbstractButton* arrow = content().chipArrow(kind, step);
    ASSERT_NE(arrow, nullptr);
    QTest::mouseClick(arrow, Qt::LeftButton);
  }

  // Full request targets (path plus query) of the dashboard requests in arrival order, so back()
  // is the latest fetch and its query shows the filters sent.
  [[nodiscard]] std::vector<std::string> dashboardTargets() const {
    std::vector<std::string> targets;
    for (const auto& received : server.received()) {
      if (received.path == "/api/v1/dashboard") {
        targets.push_back(received.target);
      }
    }
    return targets;
  }

  ApiTestServer server;
  test_support::AppGraph graph;
  std::unique_ptr<state::Container> scope;
  std::unique_ptr<DashboardScreen> page;
};

TEST_F(DashboardScreenTest, StartsOnTheLastDayWithAnyToolModelAndAgentAndComparesWithTheDayBefore) {
  open();
  EXPECT_EQ(content().chipLabel(FilterChipKind::range), "Range: 24h");
  EXPECT_EQ(content().chipLabel(FilterChipKind::tool), "Tool: (any)");
  EXPECT_EQ(content().chipLabel(FilterChipKind::model), "Model: (any)");
  EXPECT_EQ(content().chipLabel(FilterChipKind::agent), "Agent: (any)");

  // Ten overview cards, each 180 wide and labelled against the previous 24h; a delta shows only
  // where previous > 0, so the agents card at index 9 (previous 0) shows none.
  const auto& cards = content().overviewCards();
  ASSERT_EQ(cards.size(), 10u);
  for (const auto* card : cards) {
    SCOPED_TRACE(card->labelText().toStdString());
    EXPECT_EQ(card->fields().deltaLabel, "vs prev 24h");
    // A delta wherever there is a previous value to compare with.
    EXPECT_EQ(card->deltaShown(), *card->fields().previous > 0);
    EXPECT_EQ(card->width(), 180);
  }
  EXPECT_FALSE(cards[9]->deltaShown()) << "no agents the day before";
  EXPECT_EQ(cards[0]->valueText(), "50");
  EXPECT_EQ(cards[0]->deltaText(), "+25.0%");
  EXPECT_EQ(cards[2]->valueText(), "20.0%");
  // The rate's delta is its relative change, (0.2 - 0.1) / 0.1 = +100%, not the 10-point
  // difference.
  EXPECT_EQ(cards[2]->deltaText(), "+100.0%") << "the rate's change is relative";
  // 5,000,000 input tokens shorten to "5.0M".
  EXPECT_EQ(cards[7]->valueText(), "5.0M");
  EXPECT_EQ(content().costCards()[0]->valueText(), "$6.50");
  // Cost per task: 6.5 / 50 = 0.13, shown with three decimals.
  EXPECT_EQ(content().costCards()[1]->valueText(), "$0.130");
  // The model with the highest estimatedCostUsd (2.86), its name on a second line.
  EXPECT_EQ(content().topModelCard()->valueText(), "$2.86\ngpt-4o");

  const auto targets = dashboardTargets();
  ASSERT_FALSE(targets.empty());
  // A 24h range has a lower bound, so the request carries a from parameter.
  EXPECT_NE(targets.back().find("?from="), std::string::npos) << targets.back();
}

TEST_F(DashboardScreenTest, TheRangeChipCyclesBothWaysAndAllTimeHasNoComparison) {
  open();
  struct Step {
    int step;
    const char* label;
  };
  // Forward from 24h walks 7d, 30d, all and wraps back to 24h; backward from 24h wraps to all, so
  // this chip never stops at an end.
  const std::vector<Step> steps{{+1, "Range: 7d"},  {+1, "Range: 30d"}, {+1, "Range: all"},
                                {+1, "Range: 24h"}, {-1, "Range: all"}, {-1, "Range: 30d"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    // Moving the task list to page 3 before each click lets the check below show that a filter
    // change resets it to 0.
    scope->set(p::tasksPageProvider, std::int64_t{3});
    const DashboardFilters before = filters();
    click(FilterChipKind::range, s.step);
    // Filters compare by value; a new value makes a new dashboard provider key.
    EXPECT_FALSE(filters() == before) << "new filters are a new value";
    EXPECT_EQ(scope->read(p::tasksPageProvider), 0) << "the task list starts again";
    // The new key has no data yet, so the loading view shows before the content.
    EXPECT_EQ(page->currentView(), page->loadingView()) << "a new key loads first";
    ASSERT_TRUE(settled());
    EXPECT_EQ(content().chipLabel(FilterChipKind::range), s.label);
    const bool all = QString(s.label).endsWith("all");
    for (const auto* card : content().overviewCards()) {
      // With the all range no card shows a delta, even where the body has a previous value.
      EXPECT_EQ(card->deltaShown(), !all && *card->fields().previous > 0);
      EXPECT_FALSE(card->isRunning()) << "cards of new filters appear without a run";
    }
    if (all) {
      EXPECT_EQ(content().overviewCards()[0]->fields().deltaLabel, "");
      // All time sends no from bound, so the target is the bare path with no query.
      EXPECT_EQ(dashboardTargets().back(), "/api/v1/dashboard") << "no lower bound for all time";
    }
  }
}

TEST_F(DashboardScreenTest, AChipKeepsTheKeyboardFocusAcrossTheLoadOfItsNewFilters) {
  open();
  // The window must be active for keyboard focus and key clicks to reach the arrow.
  QApplication::setActiveWindow(page.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  QAbstractButton* rangeNext = content().chipArrow(FilterChipKind::range, +1);
  rangeNext->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), rangeNext);

  // Three Space presses from 24h end on all; after each load the focus must land on the same arrow
  // widget it left.
  for (const char* label : {"Range: 7d", "Range: 30d", "Range: all"}) {
    SCOPED_TRACE(label);
    // Space on a focused button clicks it; the focus widget is asked afresh each time, so the
    // press goes wherever the focus came back to.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(page->currentView(), page->loadingView()) << "new filters load first";
    ASSERT_TRUE(settled());
    EXPECT_EQ(content().chipLabel(FilterChipKind::range), label);
    EXPECT_EQ(QApplication::focusWidget(), rangeNext) << "the focus is back on the arrow";
  }

  // Tab goes on from there: the tool chip's arrows, and Space steps that one.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // The next chip's left arrow follows the range chip's right arrow in tab order.
  EXPECT_EQ(QApplication::focusWidget(), content().chipArrow(FilterChipKind::tool, -1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QAbstractButton* toolNext = content().chipArrow(FilterChipKind::tool, +1);
  ASSERT_EQ(QApplication::focusWidget(), toolNext);
  // From (any), the right arrow takes tools in availableTools order.
  for (const char* label : {"Tool: cursor", "Tool: claude"}) {
    SCOPED_TRACE(label);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(settled());
    EXPECT_EQ(content().chipLabel(FilterChipKind::tool), label);
    EXPECT_EQ(QApplication::focusWidget(), toolNext);
  }
}

TEST_F(DashboardScreenTest, ToolModelAndAgentChipsStopAtBothEnds) {
  open();
  struct Step {
    FilterChipKind kind;
    int step;
    const char* label;
  };
  // Unlike the range chip, these clamp: left on (any) stays on (any), and right past the last
  // entry stays on it.
  const std::vector<Step> steps{
      {FilterChipKind::tool, -1, "Tool: (any)"},
      {FilterChipKind::tool, +1, "Tool: cursor"},
      {FilterChipKind::tool, +1, "Tool: claude"},
      {FilterChipKind::tool, +1, "Tool: claude"},
      {FilterChipKind::tool, -1, "Tool: cursor"},
      {FilterChipKind::tool, -1, "Tool: (any)"},
      {FilterChipKind::agent, +1, "Agent: alice@box"},
      {FilterChipKind::agent, +1, "Agent: bob@box"},
      {FilterChipKind::agent, +1, "Agent: bob@box"},
      {FilterChipKind::model, +1, "Model: gpt-4o"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    click(s.kind, s.step);
    ASSERT_TRUE(settled());
    EXPECT_EQ(content().chipLabel(s.kind), s.label);
  }
  EXPECT_FALSE(filters().sourceTool().has_value()) << "(any) clears the filter";
  // The agent chip shows the second agent's name but the filter holds its id, a2.
  EXPECT_EQ(filters().agentId(), "a2") << "agents are stored by id and shown by name";
  EXPECT_EQ(filters().model(), "gpt-4o");
  // Agent comes before model in the query, and no tool parameter is sent because (any) clears the
  // filter.
  EXPECT_NE(dashboardTargets().back().find("agentId=a2&model=gpt-4o"), std::string::npos)
      << dashboardTargets().back();
}

TEST_F(DashboardScreenTest, AModelNoLongerListedShowsAnyAndTheRightArrowTakesTheFirstListed) {
  // Seeds a model filter that availableModels does not list, before the screen opens.
  scope->set(p::dashboardFiltersProvider, DashboardFilters().copyWith({.model = "retired-model"}));
  open();
  // An unlisted filter value shows as (any) without being cleared.
  EXPECT_EQ(content().chipLabel(FilterChipKind::model), "Model: (any)");
  EXPECT_EQ(filters().model(), "retired-model") << "the filter itself stays set";
  // From an unlisted value the right arrow moves to the first listed model.
  click(FilterChipKind::model, +1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(filters().model(), "gpt-4o");
  EXPECT_EQ(content().chipLabel(FilterChipKind::model), "Model: gpt-4o");
}

TEST_F(DashboardScreenTest, PanelsFollowTheBodyTheManagerSent) {
  QJsonObject body = sampleBody();
  // Ten tools; the busiest is beyond the six shown rows.
  body["byTool"] = tools({{"CURSOR", 10},
                          {"CLAUDE_CODE", 8},
                          {"WARP", 6},
                          {"WINDSURF", 5},
                          {"CLINE", 4},
                          {"AIDER", 2},
                          {"CONTINUE", 1},
                          {"GITHUB_COPILOT", 40},
                          {"other", 1},
                          {"more", 1}});
  // Zero tasks now and before cover the per-task cost with nothing to divide by and nothing to
  // compare with.
  body["taskCount"] = 0;
  body["prevTaskCount"] = 0;
  // Two entries share the top cost 1.2, two are counted as local models, and the last has no
  // price.
  body["byModel"] = QJsonArray{
      modelStat("gpt-4o", 0.4, 1000, 500, 3), modelStat("ollama/llama3:8b", 1.2, 2000, 0, 4),
      modelStat("claude", 1.2, 10, 10, 1), modelStat("lm-studio/qwen", 0, 100, 100, 2),
      unpriced(modelStat("mystery-model", 0, 1, 1, 1))};
  answer(body);
  open();

  const auto rows = content().sourceToolRows()->rows();
  // Only the first six, in body order, become rows.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].tool, "CURSOR");
  EXPECT_EQ(rows[0].count, "10");
  // Fill is count over the largest count of all ten tools, shown or not: 10 / 40 = 0.25, and the
  // sixth row 2 / 40 = 0.05.
  EXPECT_DOUBLE_EQ(rows[0].fill, 0.25) << "scaled to the largest of all ten";
  EXPECT_DOUBLE_EQ(rows[5].fill, 0.05);

  // Cost per task without tasks; no previous tasks, so no comparison.
  const auto* perTask = content().costCards()[1];
  // With no tasks the per-task cost shows as zero to four decimals.
  EXPECT_EQ(perTask->valueText(), "$0.0000");
  EXPECT_FALSE(perTask->deltaShown());
  EXPECT_EQ(content().topModelCard()->valueText(), "$1.20\nollama/llama3:8b")
      << "the earlier of two equal costs";

  const auto& table = content().modelTable()->rows();
  ASSERT_EQ(table.size(), 5u);
  // Tokens are input plus output, 1000 + 500 = "1.5k"; the cost gets a ~ prefix and three
  // decimals.
  EXPECT_EQ(table[0], (screens::dashboard::ModelTable::RowTexts{"gpt-4o", "1.5k", "~$0.400", "3"}));
  // A model the manager has no price for does not pass for a free one.
  EXPECT_EQ(table[4],
            (screens::dashboard::ModelTable::RowTexts{"mystery-model", "2", "unpriced", "1"}));

  ASSERT_FALSE(content().localModelsPanel()->isHidden());
  EXPECT_EQ(content().localModelsList()->detectedLine(), "2 models detected");
  // Total over the two local models: (2000 + 0) + (100 + 100) = 2200, shown as "2.2k".
  EXPECT_EQ(content().localModelsList()->totalLine(), "total tok: 2.2k");
  const auto local = content().localModelsList()->rows();
  ASSERT_EQ(local.size(), 2u);
  // Each local row shows the model and its in-plus-out total, 100 + 100 = 200.
  EXPECT_EQ(local[1], (std::pair<QString, QString>{"lm-studio/qwen", "tok=200"}));

  // The same page, refreshed with one local model, then none, then no tools.
  DashboardContent* const before = page->content();
  body["byModel"] =
      QJsonArray{modelStat("ollama/llama3:8b", 0, 5, 5, 1), modelStat("gpt", 1, 1, 1, 1)};
  answer(body);
  // Invalidating the current key refetches without changing the filters, so the screen updates the
  // content it already has.
  scope->invalidate(p::dashboardProvider(filters()));
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->content(), before) << "a refresh updates the page in place";
  EXPECT_EQ(content().localModelsList()->detectedLine(), "1 model detected");
  EXPECT_EQ(content().localModelsList()->rows().size(), 1u);

  body["byModel"] = QJsonArray{modelStat("gpt", 0, 1, 1, 1)};
  body["byTool"] = QJsonArray{};
  answer(body);
  scope->invalidate(p::dashboardProvider(filters()));
  ASSERT_TRUE(settled());
  // With no local model the whole panel is hidden.
  EXPECT_TRUE(content().localModelsPanel()->isHidden());
  EXPECT_TRUE(content().sourceToolRows()->showsEmptyText());
  EXPECT_TRUE(content().sourceToolRows()->rows().empty());
  // With the only model at zero cost, the top-model card shows an em dash instead of a cost and
  // name.
  EXPECT_EQ(content().topModelCard()->valueText(), "\u2014");
}

TEST_F(DashboardScreenTest, OnlyARequestedRefreshTurnsTheDotsGreen) {
  open();
  DashboardContent* const shown = page->content();
  // The colour the card dots take while a requested refresh is in flight.
  const QColor green = theme::color(theme::fixed::kSuccess);
  // The overview cards followed by the cost cards, re-read each call from the current content.
  const auto allCards = [&] {
    std::vector<components::LiveKpiCard*> cards = content().overviewCards();
    cards.insert(cards.end(), content().costCards().begin(), content().costCards().end());
    return cards;
  };
  // A 600 ms delay holds the refresh open long enough to check the cards mid-flight.
  answer(sampleBody(), 200, 600ms);

  // An invalidation (the timer, the retry, the shell's refresh) is a refresh.
  scope->invalidate(p::dashboardProvider(filters()));
  // Invalidation keeps the old value and marks it refreshing rather than going back to loading.
  ASSERT_TRUE(scope->read(p::dashboardProvider(filters())).isRefreshing());
  EXPECT_EQ(page->content(), shown) << "the earlier data stays";
  for (const auto* card : allCards()) {
    EXPECT_TRUE(card->fields().refreshing);
    EXPECT_EQ(card->dot()->color(), green);
  }
  ASSERT_TRUE(settled());
  for (const auto* card : allCards()) {
    EXPECT_FALSE(card->fields().refreshing);
  }

  // Readiness running again is a dependency changing: content stays, no green.
  scope->invalidate(p::backendReadyProvider);
  // Waits for the dashboard to reload because the readiness provider it depends on reran; that
  // reason is what tells it apart from a requested refresh.
  ASSERT_TRUE(waitUntil([&] {
    return scope->read(p::dashboardProvider(filters())).reloadReason() == state::Reload::dependency;
  }));
  EXPECT_EQ(page->content(), shown);
  EXPECT_EQ(page->currentView(), page->scrollArea());
  for (const auto* card : allCards()) {
    EXPECT_FALSE(card->fields().refreshing);
    // A dependency reload leaves the dots in their normal colour.
    EXPECT_NE(card->dot()->color(), green);
  }
  ASSERT_TRUE(settled());
}

TEST_F(DashboardScreenTest, AFailedRefreshShowsTheErrorAndRetryBringsTheContentBack) {
  open();
  // A 500 with an error body makes the next fetch fail.
  answer(QJsonObject{{"error", "boom"}}, 500);
  scope->invalidate(p::dashboardProvider(filters()));
  ASSERT_TRUE(waitUntil([&] { return page->errorView() != nullptr; }, 10s));
  // The error view sits inside a wrapper widget, and that wrapper is the visible view.
  EXPECT_EQ(page->currentView(), page->errorView()->parentWidget());
  // The message starts with the exception name and the status code.
  EXPECT_TRUE(page->errorView()->text().startsWith("ApiException(500)"))
      << page->errorView()->text().toStdString();
  ASSERT_NE(page->errorView()->retryButton(), nullptr);

  // Fetching again after an error keeps the error view until the outcome.
  answer(sampleBody(), 200, 300ms);
  // Request count before the retry, so the check below shows the retry refetched.
  const std::size_t before = dashboardTargets().size();
  QTest::mouseClick(page->errorView()->retryButton(), Qt::LeftButton);
  // Right after the click the answer, delayed by 300 ms, has not arrived, and the error view is
  // still there.
  EXPECT_NE(page->errorView(), nullptr);
  ASSERT_TRUE(settled());
  EXPECT_GT(dashboardTargets().size(), before);
  EXPECT_EQ(content().overviewCards()[0]->valueText(), "50");
}

TEST_F(DashboardScreenTest, TheTimerAdvancesTheClockEvenWhenTheRefreshFails) {
  // A clock that moves 15 seconds each time it is read; no real waiting.
  auto now = std::make_shared<QDateTime>(QDate(2026, 12, 16), QTime(9, 59, 40));
  // Each read returns the stored time and then moves it 15 seconds on, so the test can count
  // reads: opening reads 09:59:40, and each later read is 15 seconds later.
  const auto clock = [now] {
    const QDateTime reading = *now;
    *now = now->addSecs(15);
    return reading;
  };
  open(clock);
  EXPECT_EQ(content().refreshedText(), "refreshed 09:59:40");
  // At open the fraction is 0 and the trend's now marker sits on the last point, though the clock
  // reads 40 seconds into the minute.
  EXPECT_EQ(page->minuteFraction(), 0.0);
  EXPECT_EQ(page->currentHour(), 9);
  EXPECT_EQ(content().retryTrendChart()->nowX(), 1.0) << "on the last point until the first tick";
  // The screen refreshes every 15 seconds.
  EXPECT_EQ(page->refreshTimer()->interval(), 15'000);
  EXPECT_TRUE(page->refreshTimer()->isActive());

  // Ticks of the real timer, without waiting 15 seconds for each.
  const auto tick = [&] {
    // Invoking the timeout signal runs whatever the screen connected to it, as a real tick would.
    ASSERT_TRUE(QMetaObject::invokeMethod(page->refreshTimer(), "timeout"));
  };
  // Later fetches fail with status 500 and an empty body.
  answer(QJsonObject{}, 500);
  tick();
  // One tick reads the clock once: 09:59:40 + 15 s = 09:59:55, even though the fetch it starts
  // fails.
  EXPECT_EQ(page->lastRefresh().time(), QTime(9, 59, 55));
  ASSERT_TRUE(waitUntil([&] { return page->errorView() != nullptr; }, 10s));
  tick();
  // Second tick: 10:00:10, and the current hour follows the clock to 10.
  EXPECT_EQ(page->lastRefresh().time(), QTime(10, 0, 10)) << "the clock moves on a failing page";
  EXPECT_EQ(page->currentHour(), 10);

  answer(sampleBody());
  ASSERT_TRUE(settled()) << "the next refresh brings the content back by itself";
  tick();
  ASSERT_TRUE(settled());
  const QDateTime last = page->lastRefresh();
  // One more read, 10:00:10 + 15 s = 10:00:25, so the recovery above read the clock no extra time.
  EXPECT_EQ(last.time(), QTime(10, 0, 25));
  EXPECT_EQ(content().refreshedText(), "refreshed 10:00:25");
  // Milliseconds into the current minute, over 60,000, gives the fraction of the minute gone.
  const double fraction = static_cast<double>(last.toMSecsSinceEpoch() % 60'000) / 60'000.0;
  EXPECT_DOUBLE_EQ(page->minuteFraction(), fraction);
  // The trend chart's now marker sits past the last point by that fraction.
  EXPECT_DOUBLE_EQ(*content().retryTrendChart()->nowX(), 1.0 + fraction);
  EXPECT_EQ(content().hourlyChart()->currentHour(), 10);

  // The timer goes with the page.
  page->refreshTimer()->start(20);
  page.reset();
  const std::size_t requests = dashboardTargets().size();
  test_support::spinFor(200ms);
  EXPECT_EQ(dashboardTargets().size(), requests);
}

TEST_F(DashboardScreenTest, ARefreshWithTheSameNumbersRunsNothingAndANewNumberRunsOnlyItsCard) {
  open();
  DashboardContent* const shown = page->content();
  // The same body again, so every number is unchanged.
  scope->invalidate(p::dashboardProvider(filters()));
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->content(), shown);
  for (const auto* card : content().overviewCards()) {
    EXPECT_FALSE(card->isRunning()) << card->labelText().toStdString();
  }
  // Unchanged numbers start no card count-up and no chart animation.
  EXPECT_FALSE(content().retryTrendChart()->isAnimating());

  QJsonObject body = sampleBody();
  // Only totalRetries changes, 119 to 150.
  body["totalRetries"] = 150;
  answer(body);
  scope->invalidate(p::dashboardProvider(filters()));
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->content(), shown);
  const auto& cards = content().overviewCards();
  EXPECT_TRUE(cards[1]->isRunning()) << "Retries runs to its new number";
  EXPECT_FALSE(cards[0]->isRunning());
  // The run ends on its own and lands on the new value.
  EXPECT_TRUE(waitUntil([&] { return !cards[1]->isRunning(); }));
  EXPECT_EQ(cards[1]->valueText(), "150");
}

TEST_F(DashboardScreenTest, TheLayoutHoldsFromANarrowWindowToAWideScreen) {
  QJsonObject body = sampleBody();
  // A very long model name and a huge token count stress the table's column widths.
  body["byModel"] =
      QJsonArray{modelStat("a-very-long-model-name-from-a-provider-that-likes-long-names", 12.5,
                           123'456'789, 1, 99'999),
                 modelStat("ollama/qwen2.5-coder", 0, 2000, 1000, 3)};
  answer(body);
  struct Case {
    int width;
    int firstRowCards;
    const char* file;
  };
  // Each case pairs a window width with how many overview cards fit on the first row.
  for (const Case& c : std::vector<Case>{{804, 3, "dashboard-narrow.png"},
                                         {600, 2, "dashboard-600.png"},
                                         {2340, 10, "dashboard-wide.png"}}) {
    SCOPED_TRACE(c.width);
    // Opens a fresh screen per width; open() replaces the one from the previous case.
    open({}, QSize(c.width, 900));
    QScrollArea* scroll = page->scrollArea();
    EXPECT_LE(content().width(), scroll->viewport()->width()) << "never wider than the page";
    const auto& cards = content().overviewCards();
    // Counts cards sharing the first card's top edge, which is the first row of the wrapped grid.
    int firstRow = 0;
    for (const auto* card : cards) {
      firstRow += card->y() == cards.front()->y() ? 1 : 0;
    }
    EXPECT_EQ(firstRow, c.firstRowCards);
    EXPECT_GT(content().height(), scroll->viewport()->height()) << "the page scrolls";
    // The models table keeps its columns and scrolls sideways when squeezed.
    QScrollArea* models = content().modelTableArea();
    // The table counts as squeezed when its viewport is narrower than the table's minimum size
    // hint; only then may it have a horizontal scroll range.
    const bool squeezed =
        models->viewport()->width() < content().modelTable()->minimumSizeHint().width();
    EXPECT_EQ(models->horizontalScrollBar()->maximum() > 0, squeezed);
    // Saves each render to be looked at by eye; no pixel is checked here.
    test_support::saveForEyes(test_support::render(*page), c.file);
  }
}

} // namespace
