#pragma once

#include "components/charts/axis_chart.h"
#include "components/charts/bar_geometry.h"
#include "theme/colors.h"

#include <QString>

#include <optional>
#include <vector>

namespace components::charts {

// One bar as a chart describes it: its stacked parts (bottom up), the text
// under it (none: no label) and its tooltip text.
struct BarData {
  std::vector<BarSegment> segments;
  QString label;
  QString tooltip;
  friend bool operator==(const BarData&, const BarData&) = default;
};

// What a bar chart shows; built from the dashboard's records by pure functions.
struct BarChartData {
  std::vector<BarData> bars;
  ValueRange range;
  bool empty = true; // the chart shows its empty text instead
  friend bool operator==(const BarChartData&, const BarChartData&) = default;
};

struct BarChartStyle {
  FrameStyle frame;
  double barWidth = 16;
  double radius = 4;
  QString emptyText;
  QRgb labelColor = theme::chart::kLight;
  double labelSize = kAxisLabelSize;
  double labelGap = 4; // below the axis
};

// A category bar chart on the common frame, drawing whatever data it holds.
class BarChart : public AxisChart {
public:
  BarChart(BarChartStyle style, QWidget* parent = nullptr);

  void setData(BarChartData chartData);
  [[nodiscard]] const BarChartData& chartData() const { return data_; }
  [[nodiscard]] const BarChartStyle& style() const { return style_; }
  // The bars at the current point of the run.
  [[nodiscard]] std::vector<BarLayout> bars() const;
  // The bottom labels as drawn at the current size: each cut with an ellipsis
  // where it would run into its neighbour's (empty: no label).
  [[nodiscard]] std::vector<QString> shownLabels() const;

protected:
  void paintPlot(QPainter& painter, const FrameGeometry& frame) const override;
  [[nodiscard]] std::optional<Tip> tipAt(QPointF point, const FrameGeometry& frame) const override;
  // Drawn above the bars (the hourly chart's "now" line).
  virtual void paintOverlay(QPainter& painter, const FrameGeometry& frame,
                            const std::vector<BarLayout>& bars) const;

private:
  [[nodiscard]] std::vector<BarLayout> layout(const FrameGeometry& frame) const;
  [[nodiscard]] std::vector<QString> labelsFor(const std::vector<BarLayout>& layouts) const;

  BarChartStyle style_;
  BarChartData data_;
};

} // namespace components::charts
