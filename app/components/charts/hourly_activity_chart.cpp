#include "components/charts/hourly_activity_chart.h"

#include "components/charts/chart_paint.h"
#include "components/charts/dashboard_chart_data.h"
#include "models/dashboard.h"
#include "theme/colors.h"

namespace components::charts {
namespace {

constexpr double kBarWidth = 10;
constexpr double kBarRadius = 2;
constexpr NowMarkerStyle kNowMarker{.dash = 3, .width = 1.5};

BarChartStyle chartStyle() {
  BarChartStyle s;
  s.frame.reservedLeft = 32;
  s.frame.reservedBottom = 28;
  s.frame.reservedTop = kFrameTopPadding + nowLabelReserve();
  s.barWidth = kBarWidth;
  s.radius = kBarRadius;
  s.emptyText = QStringLiteral("No event data");
  s.labelColor = theme::chart::kLight;
  return s;
}

} // namespace

HourlyActivityChart::HourlyActivityChart(QWidget* parent) : BarChart(chartStyle(), parent) {
  setData(describeHourlyActivity({}));
}

void HourlyActivityChart::setHours(const std::vector<models::HourlyActivity>& hours) {
  setData(describeHourlyActivity(hours));
}

void HourlyActivityChart::setCurrentHour(int hour) {
  if (currentHour_ != hour) {
    currentHour_ = hour;
    update();
  }
}

void HourlyActivityChart::paintOverlay(QPainter& painter, const FrameGeometry& frame,
                                       const std::vector<BarLayout>& bars) const {
  if (currentHour_ < 0 || currentHour_ >= static_cast<int>(bars.size())) {
    return;
  }
  drawNowMarker(painter, frame, bars[static_cast<std::size_t>(currentHour_)].centreX, kNowMarker);
}

} // namespace components::charts
