#include "components/charts/event_type_chart.h"

#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"
#include "theme/colors.h"

namespace components::charts {
namespace {

BarChartStyle chartStyle() {
  BarChartStyle s;
  s.frame.reservedLeft = 32;
  s.frame.reservedBottom = 42;
  s.frame.leftRule = LeftLabelRule::Integer;
  s.frame.minStep = 1;
  s.barWidth = 16;
  s.radius = 4;
  s.emptyText = QStringLiteral("No events yet");
  s.labelColor = theme::chart::kLight;
  return s;
}

} // namespace

EventTypeChart::EventTypeChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeEventTypes({}));
}

void EventTypeChart::setEventTypes(const std::vector<models::EventTypeStat>& eventTypes) {
  setData(describeEventTypes(eventTypes));
}

} // namespace components::charts
