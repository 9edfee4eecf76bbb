#include "components/charts/daily_completion_trend_chart.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"
#include "theme/colors.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  BarChartStyle s;
  s.frame.reservedLeft = 32;
  s.frame.reservedBottom = 32;
  s.frame.leftRule = LeftLabelRule::Integer;
  s.frame.minStep = 1;
  s.barWidth = 16;
  s.radius = 4;
  s.emptyText = QStringLiteral("No daily data");
  s.labelColor = theme::chart::kLight;
  return s;
}

} // namespace

DailyCompletionTrendChart::DailyCompletionTrendChart(QWidget* parent)
    : BarChart(chartStyle(), parent) {
  setData(describeDailyCompletion({}));
}

void DailyCompletionTrendChart::setDays(const std::vector<models::DailyCompletion>& days) {
  setData(describeDailyCompletion(days));
}

} // namespace components::charts
