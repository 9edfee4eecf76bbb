#include "theme/pulsing_dot.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace theme {
namespace {

// The standard ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
QEasingCurve easeInOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  return curve;
}

} // namespace

PulsingDot::PulsingDot(const QColor& color, qreal size, QWidget* parent)
    : QWidget(parent), color_(color), size_(size), controller_(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
  controller_->setStartValue(kMinScale);
  controller_->setEndValue(kMaxScale);
  controller_->setDuration(kPeriodMs);
  controller_->setEasingCurve(easeInOut());
  // Forward, then backward, without end: turn round each time a run ends.
  connect(controller_, &QVariantAnimation::finished, this, [this] {
    controller_->setDirection(controller_->direction() == QAbstractAnimation::Forward
                                  ? QAbstractAnimation::Backward
                                  : QAbstractAnimation::Forward);
    controller_->start();
  });
  connect(controller_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  controller_->start();
}

void PulsingDot::setColor(const QColor& color) {
  if (color_ != color) {
    color_ = color;
    update();
  }
}

qreal PulsingDot::scale() const {
  return controller_->currentValue().toReal();
}

bool PulsingDot::isPulsing() const {
  return controller_->state() == QAbstractAnimation::Running;
}

QSize PulsingDot::sizeHint() const {
  const int edge = static_cast<int>(std::ceil(size_ * kMaxScale));
  return {edge, edge};
}

void PulsingDot::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  const qreal diameter = size_ * scale();
  painter.drawEllipse(QRectF(rect()).center(), diameter / 2, diameter / 2);
}

} // namespace theme
