#include "components/charts/task_duration_histogram.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"
#include "theme/colors.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  BarChartStyle s;
  s.frame.reservedLeft = 32;
  s.frame.reservedBottom = 40;
  s.frame.leftRule = LeftLabelRule::Integer;
  s.frame.minStep = 1;
  s.barWidth = 20;
  s.radius = 4;
  s.emptyText = QStringLiteral("No completed tasks");
  s.labelColor = theme::chart::kLight;
  return s;
}

} // namespace

TaskDurationHistogram::TaskDurationHistogram(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeDurations({}));
}

void TaskDurationHistogram::setBuckets(const std::vector<models::DurationBucket>& buckets) {
  setData(describeDurations(buckets));
}

} // namespace components::charts
