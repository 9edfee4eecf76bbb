/*
 * Drives the interactive charts with synthetic mouse events and checks what their hover state
 * reports: the bar or point under the cursor, the tooltip text built for it, where the tooltip box
 * lands, and that leaving the widget clears it. It also checks the retry trend's range, bottom
 * labels and now marker, the 150 ms linear value run, and the task status ring's sections. Tests
 * read geometry back through bars() and seriesPoints() instead of hard-coding pixels, so each
 * hover point is placed relative to the laid-out chart.
 */
#include "chart_samples.h"
#include "components/charts/hourly_activity_chart.h"
#include "components/charts/retry_trend_chart.h"
#include "components/charts/task_status_chart.h"
#include "components/charts/tool_usage_chart.h"
#include "support/pixels.h"
#include "support/wait.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using namespace components::charts;

// Sends a move with no buttons at a widget-local point, with the matching global position, as a
// hover arrives.
void hoverAt(QWidget& widget, QPointF point) {
  QMouseEvent move(QEvent::MouseMove, point, widget.mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&widget, &move);
}

// A bare Leave event, the kind Qt sends when the pointer exits a widget.
void leave(QWidget& widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(&widget, &event);
}

TEST(BarChartHover, TooltipNamesTheBarWithinTheTouchMargin) {
  ToolUsageChart chart;
  chart.setTools(chart_samples::tools());
  chart.resize(440, 220);
  chart.show();
  const std::vector<BarLayout> bars = chart.bars();
  ASSERT_EQ(bars.size(), 6u);
  // The third of six sample bars, the one whose tooltip reads github_copilot with 18.
  const BarLayout& copilot = bars[2];

  // Points are placed relative to the bar: 3.5 pixels right of it or above it still name the bar,
  // while 6 to the right or 10 above fall outside and give an empty tooltip.
  const struct {
    QPointF point;
    const char* text;
  } cases[] = {
      {copilot.whole.center(), "github_copilot\n18"},
      {QPointF(copilot.whole.right() + 3.5, copilot.whole.bottom() - 2), "github_copilot\n18"},
      {QPointF(copilot.whole.center().x(), copilot.whole.top() - 3.5), "github_copilot\n18"},
      {QPointF(copilot.whole.right() + 6, copilot.whole.bottom() - 2), ""},
      {QPointF(copilot.whole.center().x(), copilot.whole.top() - 10), ""},
      {bars[0].whole.center(), "claude_code\n42"},
  };
  for (const auto& c : cases) {
    hoverAt(chart, c.point);
    EXPECT_EQ(chart.tooltipText(), QString::fromLatin1(c.text))
        << c.point.x() << "," << c.point.y();
  }

  hoverAt(chart, copilot.whole.center());
  const auto box = chart.tooltipBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(QRectF(chart.rect()).contains(*box));
  // The box is centred over the bar, and its bottom stands 8 pixels above the bar's top.
  EXPECT_NEAR(box->center().x(), copilot.centreX, 0.5);
  EXPECT_NEAR(box->bottom(), copilot.whole.top() - 8, 0.5);
  test_support::saveForEyes(test_support::render(chart),
                            QStringLiteral("chart_tool_usage_hover.png"));

  leave(chart);
  EXPECT_TRUE(chart.tooltipText().isEmpty());
}

TEST(BarChartHover, TooltipAtTheEdgeStaysInsideTheChart) {
  ToolUsageChart chart;
  chart.setTools({{QStringLiteral("a-very-long-tool-name-for-the-first-bar"), 42}});
  chart.resize(300, 220);
  chart.show();
  const BarLayout bar = chart.bars().front();
  // Two pixels left of the lone bar is inside the touch margin, so a tooltip for the very long
  // name opens and must be shifted to fit the 300-pixel chart.
  hoverAt(chart, QPointF(bar.whole.left() - 2, bar.whole.center().y()));
  const auto box = chart.tooltipBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_GT(box->width(), 150); // wider than the room on either side of the bar
  EXPECT_GE(box->left(), 0);
  EXPECT_LE(box->right(), 300);
  EXPECT_GE(box->top(), 0); // the tallest bar's tooltip would start above the chart
}

TEST(HourlyChartHover, HourAndEvents) {
  HourlyActivityChart chart;
  chart.setHours(chart_samples::hourly());
  chart.setCurrentHour(7);
  chart.resize(440, 220);
  chart.show();
  const auto bars = chart.bars();
  ASSERT_EQ(bars.size(), 24u);
  hoverAt(chart, bars[7].whole.center());
  // The text is the hour two digits wide followed by h, then the count followed by events, with no
  // singular form for 1.
  EXPECT_EQ(chart.tooltipText(), QStringLiteral("07h\n15 events"));
  hoverAt(chart, bars[4].whole.center());
  EXPECT_EQ(chart.tooltipText(), QStringLiteral("04h\n1 events"));
  test_support::saveForEyes(test_support::render(chart), QStringLiteral("chart_hourly_hover.png"));
}

TEST(RetryTrendHover, OneEntryPerCurveNearestWithinTenPixels) {
  RetryTrendChart chart;
  chart.setPoints(chart_samples::retryTrend(7));
  chart.resize(440, 200);
  chart.show();
  // Series 1 holds the tasks curve's points in widget coordinates.
  const std::vector<QPointF> tasks = chart.seriesPoints(1);
  ASSERT_EQ(tasks.size(), 7u);

  // Nine pixels right of point 3 is within reach, so both curves report point 3, each as a name
  // and value line followed by its date.
  hoverAt(chart, QPointF(tasks[3].x() + 9, 20));
  EXPECT_EQ(chart.tooltipText(), QStringLiteral("Retries: 8\n2025-03-04\nTasks: 12\n2025-03-04"));
  // No room above the highest point: the box is held inside the chart's top.
  auto box = chart.tooltipBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->top(), 0);
  EXPECT_NEAR(box->center().x(), tasks[3].x(), 0.5);

  // Room above: the box stands 8 pixels over the higher touched point (tasks).
  hoverAt(chart, QPointF(tasks[6].x() - 4, 150));
  EXPECT_EQ(chart.tooltipText(), QStringLiteral("Retries: 1\n2025-03-07\nTasks: 5\n2025-03-07"));
  box = chart.tooltipBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->bottom(), tasks[6].y() - 8, 0.5);
  EXPECT_LE(box->right(), chart.width());
  test_support::saveForEyes(test_support::render(chart),
                            QStringLiteral("chart_retry_trend_hover.png"));

  // Halfway between points 3 and 4 lies farther than 10 pixels from either in this 440-pixel
  // chart, so the tooltip stays empty.
  const double between = (tasks[3].x() + tasks[4].x()) / 2;
  hoverAt(chart, QPointF(between, 20));
  EXPECT_TRUE(chart.tooltipText().isEmpty());
}

TEST(RetryTrendChart, RangeLabelsAndNowMarker) {
  RetryTrendChart chart;
  chart.resize(440, 200);
  // A single point with zero values gets the unit range 0 to 1, and its date is shown as month and
  // day only.
  chart.setPoints({{QStringLiteral("2025-03-07"), 0, 0}});
  EXPECT_EQ(chart.frame().range, (ValueRange{0, 1}));
  ASSERT_EQ(chart.bottomLabels().size(), 1u);
  EXPECT_EQ(chart.bottomLabels().front().second, QStringLiteral("03-07"));

  chart.setPoints(chart_samples::retryTrend(7));
  const struct {
    std::optional<double> nowX;
    bool shown;
  } cases[] = {{std::nullopt, false}, {6.0, true}, {0.0, true}, {6.4, false}, {-0.5, false}};
  for (const auto& c : cases) {
    chart.setNowX(c.nowX);
    EXPECT_EQ(chart.nowMarkerShown(), c.shown) << c.nowX.value_or(-99);
  }
  QStringList texts;
  for (const auto& label : chart.bottomLabels()) {
    texts << label.second;
  }
  // Seven points label indices 0, 1, 2, 4, 5 and 6, so 03-04 at index 3 is left out.
  EXPECT_EQ(texts, QStringList({"03-01", "03-02", "03-03", "03-05", "03-06", "03-07"}));
}

TEST(ChartAnimation, BarsRunLinearlyToNewValuesIn150Ms) {
  ToolUsageChart chart;
  chart.resize(440, 220);
  chart.show();
  chart.setTools({{QStringLiteral("cursor"), 10}, {QStringLiteral("claude"), 40}});
  EXPECT_FALSE(chart.isAnimating()); // data replacing the empty text shows at once
  const double startTop = chart.bars().front().whole.top();

  // Changing data already shown starts a run instead of jumping to the new bars.
  chart.setTools({{QStringLiteral("cursor"), 40}, {QStringLiteral("claude"), 40}});
  ASSERT_TRUE(chart.isAnimating());
  // Hold the run half-way through, whatever the machine's load: a linear run
  // is then half-way between the old and the new bar.
  auto* run = chart.findChild<QVariantAnimation*>();
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->duration(), 150);
  run->pause();
  run->setCurrentTime(75);
  const double midTop = chart.bars().front().whole.top();
  run->resume();
  ASSERT_TRUE(test_support::waitUntil([&] { return !chart.isAnimating(); }));
  const double endTop = chart.bars().front().whole.top();
  // The bar grew (tops move up) through the height in between.
  EXPECT_LT(endTop, startTop);
  EXPECT_NEAR(midTop, (startTop + endTop) / 2, 0.5);
  EXPECT_EQ(endTop, chart.bars()[1].whole.top()); // landed exactly on 40
}

TEST(TaskStatusChart, SectionsFollowTheCounts) {
  TaskStatusChart chart;
  chart.resize(220, 220);
  // Counts are active, completed and abandoned; only completed is non-zero here, so one section
  // takes the full circle, titled Done with its count on a second line.
  chart.setCounts(0, 3, 0);
  ASSERT_EQ(chart.sections().size(), 1u);
  EXPECT_EQ(chart.sections()[0].title, QStringLiteral("Done\n3"));
  EXPECT_DOUBLE_EQ(chart.sections()[0].sweepDeg, 360);

  chart.setCounts(1, 2, 1);
  // Going from one section to three runs an animation, so sections are read after it ends: 1, 2
  // and 1 of 4 give 90°, 180° and 90°, the abandoned part starting at 270°.
  ASSERT_TRUE(test_support::waitUntil([&] { return !chart.isAnimating(); }));
  const auto sections = chart.sections();
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].title, QStringLiteral("Active\n1"));
  EXPECT_DOUBLE_EQ(sections[0].sweepDeg, 90);
  EXPECT_EQ(sections[2].title, QStringLiteral("Aband.\n1"));
  EXPECT_DOUBLE_EQ(sections[2].startDeg, 270);
  EXPECT_EQ(sections[2].titleColor, theme::chart::kLight);
  EXPECT_EQ(sections[1].titleColor, theme::chart::kWhite);

  // All-zero counts leave the chart empty with no sections.
  chart.setCounts(0, 0, 0);
  EXPECT_TRUE(chart.isEmpty());
  EXPECT_TRUE(chart.sections().empty());
}

} // namespace
