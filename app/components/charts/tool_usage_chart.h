#pragma once

#include "components/charts/bar_chart.h"

#include <vector>

namespace models {
struct ToolStat;
}

namespace components::charts {

// Tasks per source tool: the first six tools as cyan bars.
class ToolUsageChart final : public BarChart {
public:
  explicit ToolUsageChart(QWidget* parent = nullptr);

  void setTools(const std::vector<models::ToolStat>& tools);
};

} // namespace components::charts
