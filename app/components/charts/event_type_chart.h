#pragma once

#include "components/charts/bar_chart.h"

#include <vector>

namespace models {
struct EventTypeStat;
}

namespace components::charts {

// Events per agent event type: the first eight types, each in its type's colour.
class EventTypeChart final : public BarChart {
public:
  explicit EventTypeChart(QWidget* parent = nullptr);

  void setEventTypes(const std::vector<models::EventTypeStat>& eventTypes);
};

} // namespace components::charts
