/*
 * Sets up a bar chart of tasks per tool with 18-pixel bars and 40 pixels reserved below, and fills
 * it through describeToolUsage at construction and on each setTools call.
 */
#include "components/charts/tool_usage_chart.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  return {
      .frame = {.reservedBottom = 40}, .barWidth = 18, .emptyText = QStringLiteral("No tasks yet")};
}

} // namespace

ToolUsageChart::ToolUsageChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeToolUsage({}));
}

void ToolUsageChart::setTools(const std::vector<models::ToolStat>& tools) {
  setData(describeToolUsage(tools));
}

} // namespace components::charts
