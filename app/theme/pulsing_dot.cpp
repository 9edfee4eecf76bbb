#include "theme/pulsing_dot.h"

#include "theme/pulse_clock.h"

#include <QPainter>

#include <cmath>

namespace theme {

PulsingDot::PulsingDot(const QColor& color, qreal size, QWidget* parent)
    : QWidget(parent), color_(color), size_(size) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
}

PulsingDot::~PulsingDot() {
  PulseClock::instance().leave(this);
}

void PulsingDot::setColor(const QColor& color) {
  if (color_ != color) {
    color_ = color;
    update();
  }
}

qreal PulsingDot::scale() const {
  return scale_;
}

QSize PulsingDot::sizeHint() const {
  const int edge = static_cast<int>(std::ceil(size_ * kMaxScale));
  return {edge, edge};
}

int PulsingDot::diameterStep(qreal size, qreal scale, qreal devicePixelRatio) {
  return static_cast<int>(std::lround(size * scale * devicePixelRatio * kStepsPerPixel));
}

void PulsingDot::advance(qint64 ms) {
  // Drawn at its step's own diameter, so the circles are the same whatever
  // moment within a step the clock woke at.
  const qreal dpr = devicePixelRatioF();
  const int step = diameterStep(size_, PulseClock::scaleAt(ms), dpr);
  scale_ = size_ > 0 ? step / (kStepsPerPixel * dpr * size_) : PulseClock::scaleAt(ms);
  if (step != paintedStep_) {
    ++repaintRequests_;
    update();
  }
}

void PulsingDot::showEvent(QShowEvent* event) {
  // Shown, or its window restored.
  pulsing_ = true;
  PulseClock::instance().join(this);
  advance(PulseClock::instance().now());
  QWidget::showEvent(event);
}

void PulsingDot::hideEvent(QHideEvent* event) {
  // Also sent when the window is minimised: nothing of it is seen then.
  pulsing_ = false;
  PulseClock::instance().leave(this);
  QWidget::hideEvent(event);
}

void PulsingDot::paintEvent(QPaintEvent* /*event*/) {
  paintedStep_ = diameterStep(size_, scale_, devicePixelRatioF());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  const qreal diameter = size_ * scale_;
  painter.drawEllipse(QRectF(rect()).center(), diameter / 2, diameter / 2);
}

} // namespace theme
