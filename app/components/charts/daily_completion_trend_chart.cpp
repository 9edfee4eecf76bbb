/*
 * Stacked completion chart: a BarChart that keeps 32 pixels below the plot for day labels and
 * takes its data from describeDailyCompletion, starting with the data for an empty day list, which
 * is marked empty.
 */
#include "components/charts/daily_completion_trend_chart.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  return {.frame = {.reservedBottom = 32},
          .barWidth = 16,
          .emptyText = QStringLiteral("No daily data")};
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
