// Renders every dashboard chart in its card, with representative and with
// empty data, to PNG files under build/test-output for a look by eye, and
// checks the colours that make each chart recognisable.

#include "chart_samples.h"
#include "components/charts/chart_card.h"
#include "components/charts/chart_paint.h"
#include "components/charts/daily_completion_trend_chart.h"
#include "components/charts/event_type_chart.h"
#include "components/charts/hourly_activity_chart.h"
#include "components/charts/legend_dot.h"
#include "components/charts/model_retry_chart.h"
#include "components/charts/retry_trend_chart.h"
#include "components/charts/task_duration_histogram.h"
#include "components/charts/task_status_chart.h"
#include "components/charts/token_usage_chart.h"
#include "components/charts/tool_usage_chart.h"
#include "components/cursor_panel.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace components::charts;

// Every page is this wide, so each chart is rendered at the same card width.
constexpr int kCardWidth = 440;

// The chart in its card (and legend, when it has one) on the canvas.
struct Framed {
  // The canvas the card is laid on; it is what gets rendered and saved.
  QWidget page;
  // The chart inside page, used to find its area in the rendered image; null until frame() sets
  // it.
  QWidget* chart = nullptr;
};

// Builds the page: the chart, or with legend dots a column of the chart above a centred row of
// dots with 16 between them, goes into a ChartCard of the given height inside 12-pixel margins.
// The page is sized to that height plus the card's header and margins, then shown and left to
// settle before anything is rendered.
void frame(Framed& framed, const QString& title, QWidget* chart, int height,
           QList<LegendDot*> legend = {}) {
  framed.chart = chart;
  QWidget* body = chart;
  if (!legend.isEmpty()) {
    body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 6);
    // Stretch 1 gives the chart all the height the legend row does not take.
    column->addWidget(chart, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addStretch(1);
    for (LegendDot* dot : legend) {
      row->addWidget(dot);
    }
    row->addStretch(1);
    column->addLayout(row);
  }
  auto* layout = new QVBoxLayout(&framed.page);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(new ChartCard(title, body, height));
  framed.page.resize(kCardWidth, height + components::CursorPanel::kHeaderHeight + 26);
  framed.page.show();
  test_support::spinFor(std::chrono::milliseconds(200)); // past the 150 ms run
}

// Saves the rendered page and hands the same image back for pixel counts.
QImage shoot(Framed& framed, const QString& name) {
  const QImage image = test_support::render(framed.page);
  test_support::saveForEyes(image, name);
  return image;
}

// How many pixels inside the chart widget (not its card's accent title) show
// the colour, painted over the canvas.
int pixelsOf(const QImage& image, const Framed& framed, QRgb color, int tolerance = 6) {
  // Pixels are compared with the colour as blend() composes it over the dark canvas, not with the
  // raw colour.
  const QRgb seen = test_support::blend(color, theme::kDarkPalette.canvas);
  // The chart's own rectangle in page coordinates, so the card's title and any legend row below
  // the chart are not counted.
  const QRect area(framed.chart->mapTo(&framed.page, QPoint(0, 0)), framed.chart->size());
  int hits = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      hits += test_support::near(image.pixel(x, y), seen, tolerance) ? 1 : 0;
    }
  }
  return hits;
}

TEST(ChartRender, RetryTrend) {
  for (const bool empty : {false, true}) {
    Framed framed;
    auto* chart = new RetryTrendChart;
    // The same chart is built once with seven points and once with none; the now marker is set in
    // both runs.
    chart->setPoints(empty ? std::vector<models::RetryTrendPoint>{} : chart_samples::retryTrend(7));
    chart->setNowX(6.0);
    frame(framed, QStringLiteral("Retries & tasks over time"), chart, 240,
          {new LegendDot(theme::color(theme::chart::kAmber), QStringLiteral("Retries")),
           new LegendDot(theme::color(theme::chart::kCyan), QStringLiteral("Tasks"))});
    const QImage image = shoot(framed, empty ? QStringLiteral("chart_retry_trend_empty.png")
                                             : QStringLiteral("chart_retry_trend.png"));
    EXPECT_EQ(chart->isEmpty(), empty);
    // The amber line only when there is data (the legend is outside the chart).
    EXPECT_EQ(pixelsOf(image, framed, theme::chart::kAmber, 30) > 200, !empty);
  }
}

// Each case names the saved file and the card title, gives a factory that fills the chart or
// leaves it empty, a colour only the filled chart paints, optional legend entries, and a card
// height of 220 unless given.
TEST(ChartRender, BarCharts) {
  struct Case {
    const char* file;
    const char* title;
    // Called once per run, so each page gets a chart of its own.
    std::function<QWidget*(bool empty)> make;
    QRgb signature; // a colour only the filled chart shows
    QList<std::pair<QRgb, const char*>> legend;
    int height = 220;
  };
  const std::vector<Case> cases{
      {"chart_tool_usage",
       "Tasks by source tool",
       [](bool empty) {
         auto* c = new ToolUsageChart;
         c->setTools(empty ? std::vector<models::ToolStat>{} : chart_samples::tools());
         return c;
       },
       theme::chart::kCyan,
       {}},
      {"chart_event_types",
       "Agentic event types",
       [](bool empty) {
         auto* c = new EventTypeChart;
         c->setEventTypes(empty ? std::vector<models::EventTypeStat>{}
                                : chart_samples::eventTypes());
         return c;
       },
       theme::chart::kViolet,
       {}},
      {"chart_token_usage",
       "Token usage by model",
       [](bool empty) {
         auto* c = new TokenUsageChart;
         c->setModels(empty ? std::vector<models::ModelStat>{} : chart_samples::models());
         return c;
       },
       theme::chart::kSkyBlue,
       {{theme::chart::kSkyBlue, "Input"}, {theme::chart::kCyan, "Output"}}},
      {"chart_task_duration",
       "Task duration",
       [](bool empty) {
         auto* c = new TaskDurationHistogram;
         c->setBuckets(empty ? std::vector<models::DurationBucket>{} : chart_samples::durations());
         return c;
       },
       theme::chart::kViolet,
       {}},
      {"chart_model_retry",
       "Model retry rates",
       [](bool empty) {
         auto* c = new ModelRetryChart;
         c->setRates(empty ? std::vector<models::ModelRetryStat>{} : chart_samples::retryRates());
         return c;
       },
       theme::chart::kAmber,
       {},
       200},
      {"chart_daily_completion",
       "Daily completion rate",
       [](bool empty) {
         auto* c = new DailyCompletionTrendChart;
         c->setDays(empty ? std::vector<models::DailyCompletion>{} : chart_samples::daily(30));
         return c;
       },
       theme::chart::kGreen,
       {{theme::chart::kGreen, "Completed"}, {theme::chart::kRed, "Abandoned"}}},
      {"chart_hourly_activity",
       "Events by hour of day",
       [](bool empty) {
         auto* c = new HourlyActivityChart;
         c->setHours(empty ? std::vector<models::HourlyActivity>{} : chart_samples::hourly());
         c->setCurrentHour(14);
         return c;
       },
       theme::chart::kHourlyBar,
       {}},
  };
  for (const Case& c : cases) {
    for (const bool empty : {false, true}) {
      Framed framed;
      QList<LegendDot*> legend;
      // Legend dots are made anew for each page.
      for (const auto& [color, label] : c.legend) {
        legend << new LegendDot(theme::color(color), QString::fromLatin1(label));
      }
      frame(framed, QString::fromLatin1(c.title), c.make(empty), c.height, legend);
      const QString name = QString::fromLatin1(c.file) +
                           (empty ? QStringLiteral("_empty.png") : QStringLiteral(".png"));
      const QImage image = shoot(framed, name);
      const int signature = pixelsOf(image, framed, c.signature);
      // An empty chart must show none of its signature colour, a filled one more than 150 pixels
      // of it, counted with the default tolerance of 6.
      if (empty) {
        EXPECT_EQ(signature, 0) << c.file;
      } else {
        EXPECT_GT(signature, 150) << c.file;
      }
    }
  }
}

// Two charts whose left labels run long: rates up to 100% and durations in the thousands.
TEST(ChartRender, LeftLabelsWiderThanTheirSpaceAreDrawnWholeInsideTheChart) {
  struct Case {
    const char* name;
    std::function<AxisChart*()> make;
  };
  const std::vector<Case> cases{
      {"model retry rates up to 100%",
       [] {
         auto* c = new ModelRetryChart;
         c->setRates({{"gpt-4o", 1.0}, {"o3-mini", 0.5}});
         return c;
       }},
      {"task durations in the thousands",
       [] {
         auto* c = new TaskDurationHistogram;
         c->setBuckets({{"<1m", 1200}, {"1-5m", 870}, {">1h", 40}});
         return c;
       }},
  };
  const QFontMetricsF metrics(axisLabelFont());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Framed framed;
    AxisChart* chart = c.make();
    frame(framed, QStringLiteral("Chart"), chart, 200);
    const FrameGeometry geometry = chart->frame();
    // The label space is the plot's left edge less the label gap; a label counts as wide when its
    // measured width passes that space less the edge margin.
    const double space = geometry.plot.left() - kLeftLabelGap;
    int wide = 0;
    for (const AxisText& label : geometry.leftLabels) {
      SCOPED_TRACE(label.text.toStdString());
      const double width = metrics.horizontalAdvance(label.text);
      wide += width > space - kLeftLabelEdge ? 1 : 0;
      EXPECT_GE(label.box.width(), width) << "the whole text fits its box";
      EXPECT_GE(label.box.left(), 0) << "and the box lies inside the chart";
      EXPECT_LE(label.box.right(), geometry.plot.left() - kMinLeftLabelGap);
    }
    EXPECT_GT(wide, 0) << "some label is wider than the space kept for it";
    (void)shoot(framed, QStringLiteral("chart_wide_left_labels_%1.png").arg(&c - cases.data()));
  }
}

TEST(ChartRender, BottomLabelsAreCutBeforeTheyRunIntoEachOther) {
  EventTypeChart chart;
  chart.setEventTypes(chart_samples::eventTypes());
  // The chart's data holds every label whole, before any width is set.
  const auto full = [&] {
    std::vector<QString> labels;
    for (const auto& bar : chart.chartData().bars) {
      labels.push_back(bar.label);
    }
    return labels;
  }();
  // At 1200 pixels each label fits whole; at 300 some must be shortened.
  chart.resize(1200, 220);
  EXPECT_EQ(chart.shownLabels(), full) << "room enough: every label whole";

  chart.resize(300, 220);
  const auto shown = chart.shownLabels();
  const auto bars = chart.bars();
  ASSERT_EQ(shown.size(), bars.size());
  // Widths are measured in the label font at the size the chart's style uses.
  const QFontMetricsF metrics(axisLabelFont(chart.style().labelSize));
  int cut = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    cut += shown[i] != full[i] ? 1 : 0;
    if (i + 1 < shown.size()) {
      // Each label's right half and the next one's left half fit between the centres.
      EXPECT_LE(metrics.horizontalAdvance(shown[i]) / 2 +
                    metrics.horizontalAdvance(shown[i + 1]) / 2,
                bars[i + 1].centreX - bars[i].centreX)
          << shown[i].toStdString() << " | " << shown[i + 1].toStdString();
    }
  }
  EXPECT_GT(cut, 0) << "some labels had to give way";
}

// Counts are active, completed and abandoned: a mix, completed alone, and none.
TEST(ChartRender, TaskStatusRing) {
  const struct {
    const char* file;
    std::int64_t active, completed, abandoned;
  } cases[] = {
      {"chart_task_status.png", 4, 23, 6},
      {"chart_task_status_done_only.png", 0, 3, 0},
      {"chart_task_status_empty.png", 0, 0, 0},
  };
  for (const auto& c : cases) {
    Framed framed;
    auto* chart = new TaskStatusChart;
    chart->setCounts(c.active, c.completed, c.abandoned);
    frame(framed, QStringLiteral("Task status"), chart, 220);
    const QImage image = shoot(framed, QString::fromLatin1(c.file));
    // Each status colour must fill more than 100 pixels exactly when its count is above zero, so
    // the done-only ring shows green alone and the empty chart none of the three.
    EXPECT_EQ(pixelsOf(image, framed, theme::chart::kAmber) > 100, c.active > 0) << c.file;
    EXPECT_EQ(pixelsOf(image, framed, theme::chart::kGreen) > 100, c.completed > 0) << c.file;
    EXPECT_EQ(pixelsOf(image, framed, theme::chart::kRed) > 100, c.abandoned > 0) << c.file;
    // The centre stays transparent: the canvas shows through.
    const QPoint centre = chart->mapTo(&framed.page, chart->ringCentre().toPoint());
    // Even the full green ring of the done-only case must leave its centre unpainted, checked with
    // the wide tolerance of 40.
    EXPECT_FALSE(test_support::near(image.pixel(centre), theme::chart::kGreen, 40)) << c.file;
  }
}

} // namespace
