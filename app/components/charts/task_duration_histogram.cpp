/*
 * Sets up a bar chart of task durations with 20-pixel bars and 40 pixels reserved below, and fills
 * it through describeDurations, both at construction and on each setBuckets call.
 */
#include "components/charts/task_duration_histogram.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  return {.frame = {.reservedBottom = 40},
          .barWidth = 20,
          .emptyText = QStringLiteral("No completed tasks")};
}

} // namespace

// Plots an empty bucket list at once, so the chart has data before the first setBuckets call.
TaskDurationHistogram::TaskDurationHistogram(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeDurations({}));
}

void TaskDurationHistogram::setBuckets(const std::vector<models::DurationBucket>& buckets) {
  setData(describeDurations(buckets));
}

} // namespace components::charts
