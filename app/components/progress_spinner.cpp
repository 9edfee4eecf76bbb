/*
 * Draws the spinner from one looping animation. Its value goes from 0 to 1 each turn, every change
 * repaints, and paintEvent derives the arc's start angle and sweep from it. The animation runs
 * only while the widget is shown: showEvent starts it and hideEvent stops it.
 */
#include "components/progress_spinner.h"

#include "theme/app_theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace components {
namespace {

constexpr qreal kFullCircle = 360.0;
constexpr qreal kMinSweep = 30.0;
constexpr qreal kMaxSweep = 270.0;
// Qt's arcs take sixteenths of a degree.
constexpr int kArcUnit = 16;

} // namespace

ProgressSpinner::ProgressSpinner(QWidget* parent) : ProgressSpinner(kSize, parent) {}

ProgressSpinner::ProgressSpinner(int size, QWidget* parent)
    : QWidget(parent), size_(size), stroke_(size < kSmallBelow ? kSmallStroke : kStroke),
      turn_(new QVariantAnimation(this)) {
  setFixedSize(size_, size_);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  turn_->setStartValue(0.0);
  turn_->setEndValue(1.0);
  turn_->setDuration(kTurnMs);
  // -1 loops without end; only hideEvent stops it.
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool ProgressSpinner::isSpinning() const {
  return turn_->state() == QAbstractAnimation::Running;
}

void ProgressSpinner::showEvent(QShowEvent* event) {
  turn_->start();
  QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
  turn_->stop();
  QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent* /*event*/) {
  const qreal t = turn_->currentValue().toReal();
  // The arc grows and shrinks once per turn while the whole turns round.
  const qreal sweep = kMinSweep + (kMaxSweep - kMinSweep) * (0.5 - 0.5 * std::cos(2 * M_PI * t));
  // The start goes back two full circles per turn, and negative angles turn clockwise in Qt's
  // arcs. At t = 0 the sweep is 30 degrees; at t = 0.5 it is 30 + 240 = 270, with the start at
  // -360.
  const qreal start = -kFullCircle * t * 2;

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme::color(theme::AppTheme::current().colors.accent), stroke_,
                      Qt::SolidLine, Qt::RoundCap));
  // The inset is half the stroke plus one pixel, so the pen stays inside the widget. A stroke of 4
  // gives 3 pixels on each side.
  const qreal inset = stroke_ / 2.0 + 1;
  painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                  static_cast<int>(start * kArcUnit), static_cast<int>(-sweep * kArcUnit));
}

} // namespace components
