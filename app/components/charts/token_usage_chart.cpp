#include "components/charts/token_usage_chart.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"
#include "theme/colors.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  BarChartStyle s;
  s.frame.reservedLeft = 40;
  s.frame.reservedBottom = 40;
  s.frame.leftRule = LeftLabelRule::Thousands;
  s.frame.minStep = 1;
  s.barWidth = 20;
  s.radius = 4;
  s.emptyText = QStringLiteral("No LLM token events yet");
  s.labelColor = theme::chart::kLight;
  return s;
}

} // namespace

TokenUsageChart::TokenUsageChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeTokenUsage({}));
}

void TokenUsageChart::setModels(const std::vector<models::ModelStat>& models) {
  setData(describeTokenUsage(models));
}

} // namespace components::charts
