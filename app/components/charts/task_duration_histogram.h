#pragma once

#include "components/charts/bar_chart.h"

#include <vector>

namespace models {
struct DurationBucket;
}

namespace components::charts {

// Tasks per duration bucket: every bucket, in the order received, in violet.
class TaskDurationHistogram final : public BarChart {
public:
  explicit TaskDurationHistogram(QWidget* parent = nullptr);

  void setBuckets(const std::vector<models::DurationBucket>& buckets);
};

} // namespace components::charts
