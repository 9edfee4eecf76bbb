#include "components/charts/tool_usage_chart.h"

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
  s.barWidth = 18;
  s.radius = 4;
  s.emptyText = QStringLiteral("No tasks yet");
  s.labelColor = theme::chart::kLight;
  return s;
}

} // namespace

ToolUsageChart::ToolUsageChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeToolUsage({}));
}

void ToolUsageChart::setTools(const std::vector<models::ToolStat>& tools) {
  setData(describeToolUsage(tools));
}

} // namespace components::charts
