#pragma once

#include "components/charts/ring_geometry.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QVariantAnimation;

namespace components::charts {

// The share of active (amber), completed (green) and abandoned (red) tasks as
// a ring with a transparent centre, each section titled with its count.
class TaskStatusChart final : public QWidget {
public:
  static constexpr int kAnimationMs = 150;

  explicit TaskStatusChart(QWidget* parent = nullptr);

  void setCounts(std::int64_t active, std::int64_t completed, std::int64_t abandoned);
  [[nodiscard]] bool isEmpty() const;
  [[nodiscard]] bool isAnimating() const;
  // Ends a run at once on the counts it runs to.
  void finishRun();
  // The sections at the current point of the run.
  [[nodiscard]] std::vector<RingSection> sections() const;
  [[nodiscard]] QPointF ringCentre() const;

  [[nodiscard]] QSize sizeHint() const override { return {220, 220}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::array<std::int64_t, 3> counts_{};
  std::array<double, 3> from_{};
  std::array<double, 3> shown_{};
  QVariantAnimation* animation_;
};

} // namespace components::charts
