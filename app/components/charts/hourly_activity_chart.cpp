/*
 * Hourly activity chart: 10-pixel bars with a 2-pixel corner radius, taking its data from
 * describeHourlyActivity, with extra room above the plot for the "now" label. Its overlay draws
 * the dashed marker at the centre of the current hour's bar after the bars are laid out.
 */
#include "components/charts/hourly_activity_chart.h"

#include "components/charts/chart_paint.h"
#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"

namespace components::charts {
namespace {

constexpr double kBarWidth = 10;
constexpr double kBarRadius = 2;
constexpr NowMarkerStyle kNowMarker{.dash = 3, .width = 1.5};

BarChartStyle chartStyle() {
  // The top reserve adds nowLabelReserve so the marker's label has room above the plot.
  return {.frame = {.reservedBottom = 28, .reservedTop = kFrameTopPadding + nowLabelReserve()},
          .barWidth = kBarWidth,
          .radius = kBarRadius,
          .emptyText = QStringLiteral("No event data")};
}

} // namespace

HourlyActivityChart::HourlyActivityChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeHourlyActivity({}));
}

void HourlyActivityChart::setHours(const std::vector<models::HourlyActivity>& hours) {
  setData(describeHourlyActivity(hours));
}

void HourlyActivityChart::setCurrentHour(int hour) {
  // The hour is stored without range checks and a repaint is asked for only when it changes;
  // paintOverlay skips any hour with no bar.
  if (currentHour_ != hour) {
    currentHour_ = hour;
    update();
  }
}

void HourlyActivityChart::paintOverlay(QPainter& painter, const FrameGeometry& frame,
                                       const std::vector<BarLayout>& bars) const {
  // Bars come in hour order, so the hour indexes its bar directly; the check covers the default -1
  // and any layout with fewer bars than the hour.
  if (currentHour_ < 0 || currentHour_ >= static_cast<int>(bars.size())) {
    return;
  }
  drawNowMarker(painter, frame, bars[static_cast<std::size_t>(currentHour_)].centreX, kNowMarker);
}

} // namespace components::charts
