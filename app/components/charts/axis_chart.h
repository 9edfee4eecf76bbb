#pragma once

#include "components/charts/axis_frame.h"
#include "components/charts/chart_utils.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QVariantAnimation;

namespace components::charts {

// The common frame of the line and bar charts: grid, left labels, the empty
// text, hover tooltips kept inside the chart, and a 150 ms linear run to new
// data. A chart hands it its numbers (flattened) and its range; it paints its
// own series from the numbers shown at the current point of the run.
class AxisChart : public QWidget {
public:
  static constexpr int kAnimationMs = 150;

  [[nodiscard]] bool isEmpty() const { return empty_; }
  [[nodiscard]] const QString& emptyText() const { return emptyText_; }
  [[nodiscard]] bool isAnimating() const;
  // Ends a run at once on the data it runs to.
  void finishRun();
  // The frame at the current point of the run.
  [[nodiscard]] FrameGeometry frame() const;
  // The tooltip now shown: its text (empty when none) and its box.
  [[nodiscard]] QString tooltipText() const;
  [[nodiscard]] std::optional<QRectF> tooltipBox() const;

  [[nodiscard]] QSize sizeHint() const override { return {360, 220}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return {120, 80}; }

protected:
  struct Tip {
    QPointF anchor; // the tooltip stands above this point
    QString text;
  };

  AxisChart(FrameStyle style, QString emptyText, TooltipSettings tooltip, QWidget* parent);

  // New numbers and range maximum. The shown ones run to them; data that
  // replaces the empty text is shown at once. Numbers missing before start from 0.
  void setTarget(std::vector<double> values, double rangeMax, bool empty);
  [[nodiscard]] const std::vector<double>& shownValues() const { return shown_; }

  [[nodiscard]] const FrameStyle& frameStyle() const { return style_; }

  virtual void paintPlot(QPainter& painter, const FrameGeometry& frame) const = 0;
  [[nodiscard]] virtual std::optional<Tip> tipAt(QPointF point,
                                                 const FrameGeometry& frame) const = 0;

  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  void step(double progress);
  [[nodiscard]] std::optional<Tip> currentTip() const;

  FrameStyle style_;
  QString emptyText_;
  TooltipSettings tooltip_;
  bool empty_ = true;
  bool hasData_ = false;
  std::vector<double> from_;
  std::vector<double> to_;
  std::vector<double> shown_;
  double fromMax_ = 1;
  double toMax_ = 1;
  double shownMax_ = 1;
  QVariantAnimation* animation_;
  std::optional<QPointF> hover_;
};

} // namespace components::charts
