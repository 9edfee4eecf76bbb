#include "components/charts/model_retry_chart.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"
#include "theme/colors.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  BarChartStyle s;
  s.frame.reservedLeft = 32;
  s.frame.reservedBottom = 40;
  s.frame.leftRule = LeftLabelRule::Percent;
  s.frame.minStep = 0.01;
  s.barWidth = 16;
  s.radius = 4;
  s.emptyText = QStringLiteral("No model data");
  s.labelColor = theme::chart::kLight;
  return s;
}

} // namespace

ModelRetryChart::ModelRetryChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeModelRetryRates({}));
}

void ModelRetryChart::setRates(const std::vector<models::ModelRetryStat>& rates) {
  setData(describeModelRetryRates(rates));
}

} // namespace components::charts
