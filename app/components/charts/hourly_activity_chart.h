#pragma once

#include "components/charts/bar_chart.h"

#include <vector>

namespace models {
struct HourlyActivity;
}

namespace components::charts {

// Events per hour of the day as 24 cyan bars, with a dashed "now" line at the
// current hour.
class HourlyActivityChart final : public BarChart {
public:
  explicit HourlyActivityChart(QWidget* parent = nullptr);

  void setHours(const std::vector<models::HourlyActivity>& hours);
  // The local hour (0..23) at which the "now" line stands; another value draws none.
  void setCurrentHour(int hour);
  [[nodiscard]] int currentHour() const { return currentHour_; }

protected:
  void paintOverlay(QPainter& painter, const FrameGeometry& frame,
                    const std::vector<BarLayout>& bars) const override;

private:
  int currentHour_ = -1;
};

} // namespace components::charts
