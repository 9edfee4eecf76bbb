/*
 * Sets up a bar chart of retry rates per model, with percent labels on the left and a 0.01 minimum
 * step. describeModelRetryRates turns rate lists into bar data. The constructor starts from an
 * empty list, so the empty text shows until rates arrive.
 */
#include "components/charts/model_retry_chart.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  return {.frame = {.reservedBottom = 40, .leftRule = LeftLabelRule::Percent, .minStep = 0.01},
          .barWidth = 16,
          .emptyText = QStringLiteral("No model data")};
}

} // namespace

ModelRetryChart::ModelRetryChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeModelRetryRates({}));
}

void ModelRetryChart::setRates(const std::vector<models::ModelRetryStat>& rates) {
  setData(describeModelRetryRates(rates));
}

} // namespace components::charts
