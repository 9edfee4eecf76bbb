/*
 * Unit tests for the dashboard's pure figure helpers: cost ratios, the top-model text, local-model
 * selection, bar scaling, and the KPI card fields built from an AgenticDashboard for each range.
 * Each test feeds fixed inputs, mostly through tables of cases, and compares them with results
 * worked out by hand, including the zero and empty cases where a ratio has no denominator.
 */
#include "components/live_kpi_card.h"
#include "models/dashboard.h"
#include "screens/dashboard/dashboard_figures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using models::AgenticDashboard;
using models::DashboardRange;
using models::ModelStat;
using namespace screens::dashboard;

// Token counts default to 0, so a cost-only stat needs just a name and a cost.
ModelStat model(const char* name, double cost, std::int64_t in = 0, std::int64_t out = 0) {
  return ModelStat{.model = name, .inputTokens = in, .outputTokens = out, .estimatedCostUsd = cost};
}

TEST(DashboardFigures, CostRatiosAreZeroWithoutADenominator) {
  struct Case {
    double cost;
    std::int64_t tasks, in, out;
    double perTask, perMillion;
  };
  // First row: 6.5 / 50 tasks = 0.13, and 6.5 over 4M + 1M = 5M tokens = 1.3 per million. Last
  // row: $2 over a single token is 2,000,000 per million. Any zero denominator gives 0.
  const std::vector<Case> cases{
      {6.5, 50, 4'000'000, 1'000'000, 0.13, 1.3},
      {6.5, 0, 0, 0, 0, 0},       // no task, no token: both 0, not a division by zero
      {0, 3, 10, 0, 0, 0},        // nothing spent
      {2, 1, 1, 0, 2, 2'000'000}, // a single token
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cost);
    EXPECT_DOUBLE_EQ(costPerTask(c.cost, c.tasks), c.perTask);
    EXPECT_DOUBLE_EQ(costPerMillionTokens(c.cost, c.in, c.out), c.perMillion);
  }
}

TEST(DashboardFigures, TopModelIsTheCostliestAndTheEarlierOnATie) {
  struct Case {
    std::vector<ModelStat> models;
    QString text;
  };
  // b and c tie at 1.2, and the earlier, b, wins. All-zero, empty and negative inputs give a dash.
  // 0.004 is shown to four decimals, while 1.2 gets two.
  const std::vector<Case> cases{
      {{model("a", 0.4), model("b", 1.2), model("c", 1.2)}, "$1.20\nb"},
      {{model("a", 0), model("b", 0)}, "\u2014"},
      {{}, "\u2014"},
      {{model("refund", -1)}, "\u2014"},
      {{model("tiny", 0.004)}, "$0.0040\ntiny"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(topModelText(c.models), c.text);
  }
}

TEST(DashboardFigures, LocalModelsAreAllLocalEntriesWithTheirTokens) {
  // The second and fourth entries are kept, in input order, with 5 + 5 + 20 + 0 = 30 tokens
  // between them.
  const std::vector<ModelStat> models{model("gpt-4o", 1, 100, 10), model("ollama/llama3", 0, 5, 5),
                                      model("claude", 1, 1, 1), model("LM-Studio/qwen", 0, 20, 0)};
  const LocalModels local = localModels(models);
  ASSERT_EQ(local.models.size(), 2u);
  EXPECT_EQ(local.models[0].model, "ollama/llama3");
  EXPECT_EQ(local.models[1].model, "LM-Studio/qwen");
  EXPECT_EQ(local.tokens, 30);
  EXPECT_TRUE(localModels({model("gpt-4o", 1)}).models.empty());
  EXPECT_EQ(detectedText(1), "1 model detected");
  EXPECT_EQ(detectedText(2), "2 models detected");
}

TEST(DashboardFigures, BarsScaleToTheLargestCountAndAreEmptyWithoutOne) {
  // 5 of 20 is 0.25; a largest count of 0 gives 0 instead of a division by zero.
  EXPECT_DOUBLE_EQ(barFraction(5, 20), 0.25);
  EXPECT_DOUBLE_EQ(barFraction(20, 20), 1.0);
  EXPECT_DOUBLE_EQ(barFraction(0, 0), 0.0);
  EXPECT_EQ(largestCount({{"a", 3}, {"b", 9}, {"c", 4}}), 9);
  EXPECT_EQ(largestCount({}), 0);
}

TEST(DashboardFigures, CardsCompareWithThePreviousPeriodOnlyForABoundedRange) {
  AgenticDashboard d;
  d.taskCount = 10;
  d.prevTaskCount = 8;
  d.retryRate = 0.2;
  d.prevRetryRate = 0.1;
  d.avgRetries = 1.256;
  d.estimatedCostUsd = 3;
  d.prevEstimatedCostUsd = 1.5;
  // Replaces the 8 set above, so the previous cost per task has no tasks to divide by and comes
  // out 0.0.
  d.prevTaskCount = 0;

  struct Case {
    DashboardRange range;
    QString label;
  };
  for (const Case& c : std::vector<Case>{{DashboardRange::all, ""},
                                         {DashboardRange::h24, "vs prev 24h"},
                                         {DashboardRange::d7, "vs prev 7d"},
                                         {DashboardRange::d30, "vs prev 30d"}}) {
    SCOPED_TRACE(rangeLabel(c.range).toStdString());
    // The third argument is passed through as each card's refreshing flag: false for the overview
    // and true for the cost cards, as the loops check.
    const auto overview = overviewCardFields(d, c.range, false);
    const auto cost = costCardFields(d, c.range, true);
    ASSERT_EQ(overview.size(), 10u);
    ASSERT_EQ(cost.size(), 3u);
    for (const auto& card : overview) {
      EXPECT_EQ(card.deltaLabel, c.label);
      // Every card has a previous value except under the all range, which also has an empty delta
      // label.
      EXPECT_EQ(card.previous.has_value(), c.range != DashboardRange::all)
          << card.label.toStdString();
      EXPECT_FALSE(card.refreshing);
    }
    for (const auto& card : cost) {
      EXPECT_TRUE(card.refreshing);
    }
  }

  const auto overview = overviewCardFields(d, DashboardRange::h24, false);
  const QStringList labels{"Tasks",     "Retries",   "Retry rate", "Avg retries", "Active",
                           "Completed", "Abandoned", "Tokens in",  "Tokens out",  "Agents"};
  for (int i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(overview[static_cast<std::size_t>(i)].label, labels[i]);
  }
  // The rate is shown in percent, and its change is relative to the previous rate.
  EXPECT_EQ(components::LiveKpiCard::format(overview[2], overview[2].value), "20.0%");
  EXPECT_DOUBLE_EQ(*overview[2].previous, 0.1);
  EXPECT_EQ(components::LiveKpiCard::format(overview[3], overview[3].value), "1.26");

  const auto cost = costCardFields(d, DashboardRange::h24, false);
  EXPECT_EQ(cost[0].label, "Est. spend");
  EXPECT_EQ(cost[1].label, "Cost / task");
  EXPECT_EQ(cost[2].label, "Cost / 1M tok");
  // Cost per task is 3 / 10 tasks = 0.3, shown to three decimals.
  EXPECT_EQ(components::LiveKpiCard::format(cost[1], cost[1].value), "$0.300");
  EXPECT_DOUBLE_EQ(*cost[1].previous, 0.0) << "no previous task: nothing to compare with";
}

} // namespace
