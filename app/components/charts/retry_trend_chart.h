#pragma once

#include "components/charts/axis_chart.h"

#include <QString>

#include <optional>
#include <vector>

namespace models {
struct RetryTrendPoint;
}

namespace components::charts {

// Retries (amber) and tasks (cyan) per day as two smooth filled curves, with
// an optional dashed "now" line.
class RetryTrendChart final : public AxisChart {
public:
  explicit RetryTrendChart(QWidget* parent = nullptr);

  void setPoints(const std::vector<models::RetryTrendPoint>& points);
  // The "now" line's position in index units; none, or a position outside
  // the first..last point, draws no line.
  void setNowX(std::optional<double> nowX);
  [[nodiscard]] std::optional<double> nowX() const { return nowX_; }
  [[nodiscard]] bool nowMarkerShown() const;

  // The curves' points at the current point of the run, retries then tasks.
  [[nodiscard]] std::vector<QPointF> seriesPoints(int series) const;
  // The bottom labels: position in index units and text.
  [[nodiscard]] std::vector<std::pair<double, QString>> bottomLabels() const;

protected:
  void paintPlot(QPainter& painter, const FrameGeometry& frame) const override;
  [[nodiscard]] std::optional<Tip> tipAt(QPointF point, const FrameGeometry& frame) const override;

private:
  [[nodiscard]] std::vector<QPointF> pointsOf(int series, const FrameGeometry& frame) const;

  struct Day {
    QString day;
    double retries = 0;
    double tasks = 0;
    friend bool operator==(const Day&, const Day&) = default;
  };
  std::vector<Day> days_;
  std::optional<double> nowX_;
};

} // namespace components::charts
