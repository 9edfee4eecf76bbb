/*
 * Sets up a bar chart of tokens per model with 20-pixel bars, 40 pixels reserved on the left for
 * thousands labels and 40 below, and fills it through describeTokenUsage at construction and on
 * each setModels call.
 */
#include "components/charts/token_usage_chart.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  return {.frame = {.reservedLeft = 40, .reservedBottom = 40, .leftRule = LeftLabelRule::Thousands},
          .barWidth = 20,
          .emptyText = QStringLiteral("No LLM token events yet")};
}

} // namespace

TokenUsageChart::TokenUsageChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeTokenUsage({}));
}

void TokenUsageChart::setModels(const std::vector<models::ModelStat>& models) {
  setData(describeTokenUsage(models));
}

} // namespace components::charts
