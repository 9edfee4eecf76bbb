#pragma once

#include "components/charts/bar_chart.h"

#include <vector>

namespace models {
struct ModelStat;
}

namespace components::charts {

// Tokens per model: the first six models, input (sky blue) under output (cyan).
class TokenUsageChart final : public BarChart {
public:
  explicit TokenUsageChart(QWidget* parent = nullptr);

  void setModels(const std::vector<models::ModelStat>& models);
};

} // namespace components::charts
