#pragma once

#include "components/charts/bar_chart.h"

#include <vector>

namespace models {
struct DailyCompletion;
}

namespace components::charts {

// Completed (green) and abandoned (red) tasks per day, stacked, with thinned day labels.
class DailyCompletionTrendChart final : public BarChart {
public:
  explicit DailyCompletionTrendChart(QWidget* parent = nullptr);

  void setDays(const std::vector<models::DailyCompletion>& days);
};

} // namespace components::charts
