#include "theme/pulsing_dot.h"

#include "theme/pulse_clock.h"

#include <QBackingStore>
#include <QPaintEvent>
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
    repaintStep();
  }
}

void PulsingDot::repaintStep() {
  if (backgroundStillFits() && aloneSinceBackground_ < kRepaintsPerBackground) {
    // For this one repaint only: paintEvent takes it back.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
  }
  update();
}

bool PulsingDot::backgroundStillFits() const {
  const QWidget* top = window();
  return !background_.pixels.isNull() && top != this &&
         mapTo(top, QPoint(0, 0)) == background_.inWindow &&
         top->size() == background_.windowSize &&
         devicePixelRatioF() == background_.devicePixelRatio;
}

void PulsingDot::keepBackground(const QPaintEvent& event) {
  background_ = {};
  aloneSinceBackground_ = 0;
  // Only when the whole dot is being drawn: elsewhere the old circle still shows.
  if (!(QRegion(rect()) - event.region()).isEmpty()) {
    return;
  }
  // Only when it is drawn straight into the window's buffer, and not, say,
  // into the layer of a page that is fading.
  QPoint offset;
  const QPaintDevice* device = redirected(&offset);
  const QWidget* top = window();
  if (device == nullptr || device->devType() != QInternal::Image || top == this ||
      window()->backingStore() == nullptr || device != window()->backingStore()->paintDevice()) {
    return;
  }
  const QPoint inWindow = mapTo(top, QPoint(0, 0));
  if (-offset != inWindow) {
    return;
  }
  const qreal dpr = devicePixelRatioF();
  const auto* buffer = static_cast<const QImage*>(device);
  const QRect source = QRectF(QPointF(inWindow) * dpr, QSizeF(size()) * dpr).toAlignedRect();
  if (!buffer->rect().contains(source)) {
    return;
  }
  background_.pixels = buffer->copy(source);
  background_.pixels.setDevicePixelRatio(dpr);
  background_.inWindow = inWindow;
  background_.windowSize = top->size();
  background_.devicePixelRatio = dpr;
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

void PulsingDot::paintEvent(QPaintEvent* event) {
  paintedStep_ = diameterStep(size_, scale_, devicePixelRatioF());
  const bool alone = testAttribute(Qt::WA_OpaquePaintEvent);
  if (alone) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  } else {
    // Before the circle: the pixels under it are what lies beneath.
    keepBackground(*event);
  }
  QPainter painter(this);
  if (alone) {
    ++repaintsAlone_;
    ++aloneSinceBackground_;
    painter.drawImage(QPointF(0, 0), background_.pixels);
    if (!backgroundStillFits()) {
      update(); // moved since the step was asked for: drawn again over what is there now
    }
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  const qreal diameter = size_ * scale_;
  painter.drawEllipse(QRectF(rect()).center(), diameter / 2, diameter / 2);
}

} // namespace theme
