// How long one frame of a dashboard chart takes to paint (the 150 ms data run
// repaints every chart many times), and how long a hover test takes.
//
//   build/bin/chart_render_bench            (offscreen unless QT_QPA_PLATFORM is set)

#include "bench_application.h"
#include "components/charts/daily_completion_trend_chart.h"
#include "components/charts/hourly_activity_chart.h"
#include "components/charts/retry_trend_chart.h"
#include "components/charts/task_status_chart.h"
#include "models/dashboard.h"
#include "theme/app_fonts.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// One point per day, dated with 28-day months, so i = 29 gives "2025-02-02". Both numbers cycle,
// with periods 11 and 13, so the data is varied yet the same on every run.
std::vector<models::RetryTrendPoint> trend(int days) {
  std::vector<models::RetryTrendPoint> points;
  for (int i = 0; i < days; ++i) {
    points.push_back({QString::asprintf("2025-%02d-%02d", 1 + i / 28, 1 + i % 28), (i * 7) % 11,
                      5 + (i * 3) % 13});
  }
  return points;
}

// Dated the same way as trend; the two counts cycle with periods 9 and 4.
std::vector<models::DailyCompletion> daily(int days) {
  std::vector<models::DailyCompletion> list;
  for (int i = 0; i < days; ++i) {
    list.push_back(
        {QString::asprintf("2025-%02d-%02d", 1 + i / 28, 1 + i % 28), (i * 7) % 9, (i * 5) % 4});
  }
  return list;
}

// Each iteration paints the widget into one reused offscreen image with a fresh QPainter.
// DoNotOptimize on the pixels keeps the render from being dropped as unused.
void paintFrames(benchmark::State& state, QWidget& chart) {
  chart.resize(520, 240);
  QImage target(chart.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&target);
    chart.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

void BM_PaintRetryTrend(benchmark::State& state) {
  components::charts::RetryTrendChart chart;
  chart.setPoints(trend(static_cast<int>(state.range(0))));
  // The now position is the last point's index, e.g. 29.0 for 30 days.
  chart.setNowX(state.range(0) - 1.0);
  paintFrames(state, chart);
}
// Runs at 7, 30 and 365 points; each value reaches the function as state.range(0).
BENCHMARK(BM_PaintRetryTrend)->Arg(7)->Arg(30)->Arg(365)->Unit(benchmark::kMicrosecond);

void BM_PaintDailyCompletion(benchmark::State& state) {
  components::charts::DailyCompletionTrendChart chart;
  chart.setDays(daily(static_cast<int>(state.range(0))));
  paintFrames(state, chart);
}
BENCHMARK(BM_PaintDailyCompletion)->Arg(7)->Arg(30)->Arg(365)->Unit(benchmark::kMicrosecond);

void BM_PaintHourlyActivity(benchmark::State& state) {
  components::charts::HourlyActivityChart chart;
  std::vector<models::HourlyActivity> hours;
  for (int h = 0; h < 24; ++h) {
    // Fixed counts below 31, e.g. hour 3 gives 39 % 31 = 8.
    hours.push_back({h, (h * 13) % 31});
  }
  chart.setHours(hours);
  chart.setCurrentHour(12);
  paintFrames(state, chart);
}
BENCHMARK(BM_PaintHourlyActivity)->Unit(benchmark::kMicrosecond);

void BM_PaintTaskStatusRing(benchmark::State& state) {
  components::charts::TaskStatusChart chart;
  chart.setCounts(4, 23, 6);
  paintFrames(state, chart);
}
BENCHMARK(BM_PaintTaskStatusRing)->Unit(benchmark::kMicrosecond);

void BM_HoverRetryTrend(benchmark::State& state) {
  components::charts::RetryTrendChart chart;
  chart.setPoints(trend(static_cast<int>(state.range(0))));
  chart.resize(520, 240);
  double x = 40;
  for (auto _ : state) {
    // The pointer steps 7 px right per iteration, starting at 47, and jumps back to 40 once past
    // 500, so successive hovers land on different x positions across the plot.
    x = x > 500 ? 40 : x + 7;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 100), QPointF(x, 100), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
    // Reading the tooltip keeps the hit-test result in use.
    benchmark::DoNotOptimize(chart.tooltipText());
  }
}
BENCHMARK(BM_HoverRetryTrend)->Arg(30)->Arg(365)->Unit(benchmark::kMicrosecond);

} // namespace

// The QApplication must exist before any chart widget is built, and it stays alive until main
// returns. It is made first so that Qt takes out the arguments it recognises before
// benchmark::Initialize parses the rest.
int main(int argc, char** argv) {
  const auto app = benchApplication(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
