/*
 * Event type chart: a BarChart that keeps 42 pixels below the plot for labels and takes its data
 * from describeEventTypes, starting with the data for an empty list, which is marked empty.
 */
#include "components/charts/event_type_chart.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  return {.frame = {.reservedBottom = 42},
          .barWidth = 16,
          .emptyText = QStringLiteral("No events yet")};
}

} // namespace

EventTypeChart::EventTypeChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeEventTypes({}));
}

void EventTypeChart::setEventTypes(const std::vector<models::EventTypeStat>& eventTypes) {
  setData(describeEventTypes(eventTypes));
}

} // namespace components::charts
