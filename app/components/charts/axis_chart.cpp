/*
 * Animates and paints the shared frame of the line and bar charts. setTarget records the numbers
 * to reach and either shows them at once or starts a linear animation. Each animation tick feeds
 * step, which interpolates shown_ and shownMax_ from from_ toward to_ and repaints. paintEvent
 * lays out the frame from shownMax_, lets the subclass paint its series through paintPlot, and
 * draws a tooltip from tipAt at the hovered point. Mouse tracking keeps hover_ current, and
 * leaving the widget clears it.
 */
#include "components/charts/axis_chart.h"

#include "components/charts/chart_paint.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace components::charts {

AxisChart::AxisChart(FrameStyle style, QString emptyText, TooltipSettings tooltip, QWidget* parent)
    : QWidget(parent), style_(style), emptyText_(std::move(emptyText)), tooltip_(tooltip),
      animation_(new QVariantAnimation(this)) {
  // Without tracking, move events arrive only while a button is held, so plain hovering would show
  // no tooltip.
  setMouseTracking(true);
  animation_->setDuration(kAnimationMs);
  animation_->setEasingCurve(QEasingCurve::Linear);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& progress) { step(progress.toDouble()); });
}

bool AxisChart::isAnimating() const {
  return animation_->state() == QAbstractAnimation::Running;
}

void AxisChart::finishRun() {
  if (isAnimating()) {
    animation_->stop();
    step(1.0);
  }
}

void AxisChart::setTarget(std::vector<double> values, double rangeMax, bool empty) {
  const bool wasEmpty = empty_;
  if (hasData_ && empty == wasEmpty && values == to_ && rangeMax == toMax_) {
    // The same numbers again (a refresh that changed nothing, or only the
    // texts): no run; whatever run is under way goes on.
    update();
    return;
  }
  empty_ = empty;
  animation_->stop();
  // Nothing was drawn before: the data appears at once.
  if (!hasData_ || wasEmpty) {
    hasData_ = true;
    to_ = std::move(values);
    toMax_ = rangeMax;
    step(1.0);
    return;
  }
  // The run starts from what is on screen now, so an interrupted run continues rather than
  // jumping. New values start at 0: shown {3} running to {5, 2} starts from {3, 0}.
  from_ = shown_;
  from_.resize(values.size(), 0.0);
  fromMax_ = shownMax_;
  to_ = std::move(values);
  toMax_ = rangeMax;
  step(0.0);
  animation_->start();
}

void AxisChart::step(double progress) {
  shown_.resize(to_.size());
  for (std::size_t i = 0; i < to_.size(); ++i) {
    // At progress 0.5 from 4 to 10 this shows 7. Progress 1 reads only to_, which is why the
    // first-data path can call step(1.0) without filling from_.
    shown_[i] = progress >= 1.0 ? to_[i] : from_[i] + (to_[i] - from_[i]) * progress;
  }
  shownMax_ = progress >= 1.0 ? toMax_ : fromMax_ + (toMax_ - fromMax_) * progress;
  update();
}

FrameGeometry AxisChart::frame() const {
  const QFontMetricsF metrics(axisLabelFont());
  return layoutFrame(QRectF(rect()), ValueRange{0.0, shownMax_}, style_, axisLabelHeight(),
                     [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}

std::optional<AxisChart::Tip> AxisChart::currentTip() const {
  if (empty_ || !hover_) {
    return std::nullopt;
  }
  return tipAt(*hover_, frame());
}

QString AxisChart::tooltipText() const {
  const auto tip = currentTip();
  return tip ? tip->text : QString();
}

std::optional<QRectF> AxisChart::tooltipBox() const {
  const auto tip = currentTip();
  if (!tip) {
    return std::nullopt;
  }
  return placeTooltip(tip->anchor, tooltipContentSize(tip->text, tooltip_.maxContentWidth),
                      tooltip_, QRectF(rect()));
}

void AxisChart::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (empty_) {
    drawEmptyText(painter, QRectF(rect()), emptyText_);
    return;
  }
  const FrameGeometry geometry = frame();
  drawFrame(painter, geometry);
  {
    PainterSave saved(painter);
    paintPlot(painter, geometry);
  }
  // The tooltip is drawn after the series so it sits on top, and tipAt gets the same geometry the
  // plot was painted with.
  if (const auto tip = hover_ ? tipAt(*hover_, geometry) : std::nullopt) {
    const QRectF box =
        placeTooltip(tip->anchor, tooltipContentSize(tip->text, tooltip_.maxContentWidth), tooltip_,
                     QRectF(rect()));
    drawTooltip(painter, box, tip->text, tooltip_);
  }
}

void AxisChart::mouseMoveEvent(QMouseEvent* event) {
  hover_ = event->position();
  update();
  QWidget::mouseMoveEvent(event);
}

void AxisChart::leaveEvent(QEvent* event) {
  hover_.reset();
  update();
  QWidget::leaveEvent(event);
}

} // namespace components::charts
