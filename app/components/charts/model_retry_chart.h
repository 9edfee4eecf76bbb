#pragma once

#include "components/charts/bar_chart.h"

#include <vector>

namespace models {
struct ModelRetryStat;
}

namespace components::charts {

// Retry rate per model: the first eight models as amber bars, labelled in percent.
class ModelRetryChart final : public BarChart {
public:
  explicit ModelRetryChart(QWidget* parent = nullptr);

  void setRates(const std::vector<models::ModelRetryStat>& rates);
};

} // namespace components::charts
