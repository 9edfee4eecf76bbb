/*
 * Checks that each describe function turns sample dashboard records into bar chart data. The tests
 * cover which records become bars and in what order, how labels are cut while tooltips keep the
 * full name, which colour each segment gets, and how the top of the value range is derived. The
 * two helpers flatten a chart into its labels and a bar into its stacked height, which keeps the
 * assertions short. Expected maxima are computed from the fixed values in chart_samples.
 */
#include "chart_samples.h"
#include "components/charts/dashboard_chart_data.h"
#include "theme/colors.h"

#include <gtest/gtest.h>

namespace {

using namespace components::charts;

// Labels are collected in bar order. An unlabelled bar adds an empty string, so thinned labels
// keep their positions in the list.
QStringList labelsOf(const BarChartData& chartData) {
  QStringList labels;
  for (const BarData& bar : chartData.bars) {
    labels << bar.label;
  }
  return labels;
}

// A bar's drawn height is the sum of its stacked segment values, so a bar with no segments has
// height 0.
double heightOf(const BarData& bar) {
  double total = 0;
  for (const BarSegment& segment : bar.segments) {
    total += segment.value;
  }
  return total;
}

// Seven tools go in and six bars come out, in input order. Labels are cut to eight characters, so
// an eight-character name like windsurf stays whole, while tooltips hold the full name and count.
// The range top is the largest count with 15% headroom: 42 × 1.15 = 48.3. An empty input sets the
// empty flag instead.
TEST(ToolUsageData, FirstSixInOrderWithCutLabelsAndFullTooltips) {
  const BarChartData chartData = describeToolUsage(chart_samples::tools());
  ASSERT_EQ(chartData.bars.size(), 6u);
  EXPECT_EQ(labelsOf(chartData),
            QStringList({"claude_c", "cursor", "github_c", "windsurf", "aider", "cline"}));
  EXPECT_EQ(chartData.bars[2].tooltip, QStringLiteral("github_copilot\n18"));
  EXPECT_EQ(chartData.bars[3].tooltip, QStringLiteral("windsurf\n12")); // 8 characters: not cut
  EXPECT_EQ(chartData.bars[0].segments.front().color, theme::chart::kCyan);
  EXPECT_DOUBLE_EQ(chartData.range.max, 42 * 1.15);
  EXPECT_FALSE(chartData.empty);
  EXPECT_TRUE(describeToolUsage({}).empty);
}

// Nine event types give eight bars, so the ninth sample record is dropped. Labels are cut to ten
// characters, so SESSION_START becomes SESSION_ST. Colours follow eventTypeColor without the retry
// flag, so TEST_FAIL is amber and TOOL_CALL slate. The top is 120, the largest count, times 1.15.
TEST(EventTypeData, FirstEightColouredByType) {
  const BarChartData chartData = describeEventTypes(chart_samples::eventTypes());
  ASSERT_EQ(chartData.bars.size(), 8u);
  EXPECT_EQ(chartData.bars[0].label, QStringLiteral("SESSION_ST"));
  EXPECT_EQ(chartData.bars[0].tooltip, QStringLiteral("SESSION_START\n40"));
  EXPECT_EQ(chartData.bars[3].label, QStringLiteral("TEST_FAIL"));
  EXPECT_EQ(chartData.bars[3].segments.front().color, theme::chart::kAmber);
  EXPECT_EQ(chartData.bars[7].label, QStringLiteral("TOOL_CALL"));
  EXPECT_EQ(chartData.bars[7].segments.front().color, theme::chart::kSlate);
  EXPECT_DOUBLE_EQ(chartData.range.max, 120 * 1.15);
}

// Each model becomes one bar of two segments, input below output. The range therefore follows the
// largest input plus output: 182000 + 46000 = 228000, times 1.15.
TEST(TokenUsageData, StackedInputUnderOutput) {
  const BarChartData chartData = describeTokenUsage(chart_samples::models());
  ASSERT_EQ(chartData.bars.size(), 5u);
  const BarData& first = chartData.bars[0];
  ASSERT_EQ(first.segments.size(), 2u);
  EXPECT_EQ(first.segments[0].value, 182'000);
  EXPECT_EQ(first.segments[0].color, theme::chart::kSkyBlue);
  EXPECT_EQ(first.segments[1].value, 46'000);
  EXPECT_EQ(first.segments[1].color, theme::chart::kCyan);
  EXPECT_EQ(first.label, QStringLiteral("claude-son"));
  EXPECT_EQ(first.tooltip, QStringLiteral("claude-sonnet-4-5\nInput: 182000\nOutput: 46000"));
  EXPECT_DOUBLE_EQ(chartData.range.max, 228'000 * 1.15);

  // A stat with only a name has zero tokens, as the height check confirms. With no positive total,
  // the range falls back to 0..1 instead of a zero-height axis.
  std::vector<models::ModelStat> idle(1);
  idle[0].model = QStringLiteral("m");
  const BarChartData zero = describeTokenUsage(idle);
  EXPECT_EQ(heightOf(zero.bars[0]), 0);
  EXPECT_EQ(zero.range, (ValueRange{0, 1}));
}

// Unlike the capped charts, durations keep all 40 buckets and their labels are not cut. Bucket
// bars are violet.
TEST(DurationData, EveryBucketInOrderWithFullLabels) {
  std::vector<models::DurationBucket> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back({QStringLiteral("bucket number %1").arg(i), i});
  }
  const BarChartData chartData = describeDurations(many);
  ASSERT_EQ(chartData.bars.size(), 40u);
  EXPECT_EQ(chartData.bars[39].label, QStringLiteral("bucket number 39"));
  EXPECT_EQ(chartData.bars[39].tooltip, QStringLiteral("bucket number 39\n39"));
  EXPECT_EQ(chartData.bars[5].segments.front().color, theme::chart::kViolet);
}

// The range top is 1.2 × the largest rate, raised to at least 0.1, clamped to at most 999, and set
// to 1 when no rate is above zero. For example, 0.05 × 1.2 = 0.06 becomes 0.1, 150 gives 180, and
// 5000 would give 6000, so it is clamped to 999.
TEST(ModelRetryData, RangeClampsAndTooltips) {
  // Names are model-with-long-name-N in input order, so label cutting and tooltips can be checked
  // by index.
  const auto rates = [](std::initializer_list<double> values) {
    std::vector<models::ModelRetryStat> list;
    int i = 0;
    for (const double v : values) {
      list.push_back({QStringLiteral("model-with-long-name-%1").arg(i++), v});
    }
    return list;
  };
  const struct {
    std::vector<models::ModelRetryStat> rates;
    double rangeMax;
  } cases[] = {
      {rates({0.02, 0.05}), 0.1}, // 0.06 raised to the floor
      {rates({0.25, 0.5}), 0.6},  // 1.2 × the largest
      {rates({150}), 180},        // the range follows the unclamped rate
      {rates({5000}), 999},       // and is clamped above
      {rates({0, 0}), 1},         // nothing above 0: a unit axis
      {rates({-0.3}), 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(describeModelRetryRates(c.rates).range.max, c.rangeMax) << c.rangeMax;
  }

  // Tooltips show rate × 100 with one decimal even out of range, so 150 reads 10000.0%. The bar
  // height stays within 0..100, so 150 draws at 100 and -0.3 at 0. Labels are cut to twelve
  // characters.
  const BarChartData chartData = describeModelRetryRates(rates({0.1234, 150, -0.3}));
  EXPECT_EQ(chartData.bars[0].label, QStringLiteral("model-with-l"));
  EXPECT_EQ(chartData.bars[0].tooltip, QStringLiteral("model-with-long-name-0\n12.3%"));
  EXPECT_EQ(heightOf(chartData.bars[1]), 100);
  EXPECT_EQ(chartData.bars[1].tooltip, QStringLiteral("model-with-long-name-1\n10000.0%"));
  EXPECT_EQ(heightOf(chartData.bars[2]), 0);
  EXPECT_EQ(chartData.bars[2].segments.front().color, theme::chart::kAmber);
  // At most eight rates become bars.
  EXPECT_EQ(describeModelRetryRates(rates({1, 2, 3, 4, 5, 6, 7, 8, 9})).bars.size(), 8u);
}

// Rates 0.02 and 0.05 give a range top of 0.1. Laid out as a percent axis with a 0.01 minimum
// step, the left labels run from 0% to 10% in whole percents.
TEST(ModelRetryData, SmallRatesAreLabelledInWholePercent) {
  const auto chartData =
      describeModelRetryRates({{QStringLiteral("a"), 0.02}, {QStringLiteral("b"), 0.05}});
  FrameStyle style;
  style.leftRule = LeftLabelRule::Percent;
  style.minStep = 0.01;
  const FrameGeometry frame = layoutFrame(QRectF(0, 0, 400, 200), chartData.range, style, 14);
  QStringList texts;
  for (const AxisText& label : frame.leftLabels) {
    texts << label.text;
  }
  EXPECT_EQ(texts.front(), QStringLiteral("0%"));
  EXPECT_EQ(texts.back(), QStringLiteral("10%"));
  // removeDuplicates returns how many entries it removed, so 0 means every axis label is distinct.
  EXPECT_EQ(texts.removeDuplicates(), 0);
}

// Day 3 is replaced with zero completed and four abandoned, and day 4 gets a text that is not a
// date. Labels lose the year, the text that is not a date is kept as is, and the labels at indices
// 3 and 6 are blank. Completed is the green lower segment and abandoned the red upper one.
// Tooltips keep the full day.
TEST(DailyCompletionData, StacksThinnedLabelsAndTooltips) {
  std::vector<models::DailyCompletion> days = chart_samples::daily(7);
  days[3] = {QStringLiteral("2025-02-04"), 0, 4};
  days[4].day = QStringLiteral("Thursday");
  const BarChartData chartData = describeDailyCompletion(days);
  ASSERT_EQ(chartData.bars.size(), 7u);
  EXPECT_EQ(labelsOf(chartData),
            QStringList({"02-01", "02-02", "02-03", "", "Thursday", "02-06", ""}));
  EXPECT_EQ(chartData.bars[3].segments[0].value, 0);
  EXPECT_EQ(chartData.bars[3].segments[1].value, 4);
  EXPECT_EQ(chartData.bars[3].segments[1].color, theme::chart::kRed);
  EXPECT_EQ(chartData.bars[0].segments[0].color, theme::chart::kGreen);
  EXPECT_EQ(chartData.bars[3].tooltip, QStringLiteral("2025-02-04\nCompleted: 0\nAbandoned: 4"));
}

// hourlyCounts indexes by hour. A later record for the same hour overwrites the earlier one, so
// hour 9 ends at 2 rather than 7. Hours outside 0..23 are skipped, and unlisted hours stay 0.
// Every hour gets a bar with a two-digit tooltip, but only every third hour is labelled.
TEST(HourlyData, CountsPerHourLastRecordWinsOutOfRangeIgnored) {
  const std::vector<models::HourlyActivity> hours{{9, 5}, {9, 2}, {24, 7}, {-1, 3}, {0, 1}};
  const auto counts = hourlyCounts(hours);
  EXPECT_EQ(counts[9], 2);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[23], 0);

  const BarChartData chartData = describeHourlyActivity(hours);
  ASSERT_EQ(chartData.bars.size(), 24u);
  EXPECT_EQ(chartData.bars[9].tooltip, QStringLiteral("09h\n2 events"));
  EXPECT_EQ(chartData.bars[0].tooltip, QStringLiteral("00h\n1 events"));
  EXPECT_EQ(chartData.bars[0].segments.front().color, theme::chart::kHourlyBar);
  QStringList labelled;
  for (const BarData& bar : chartData.bars) {
    if (!bar.label.isEmpty()) {
      labelled << bar.label;
    }
  }
  EXPECT_EQ(labelled, QStringList({"00h", "03h", "06h", "09h", "12h", "15h", "18h", "21h"}));

  // Only records outside the day: 24 empty bars on a unit axis, not the empty text.
  const BarChartData outside = describeHourlyActivity({{24, 7}, {-1, 3}});
  EXPECT_FALSE(outside.empty);
  EXPECT_EQ(outside.bars.size(), 24u);
  EXPECT_EQ(outside.range, (ValueRange{0, 1}));
  EXPECT_TRUE(describeHourlyActivity({}).empty);
}

} // namespace
