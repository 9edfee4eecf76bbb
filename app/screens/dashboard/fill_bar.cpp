/*
 * Paints a rounded track and, on top of it, a rounded fill whose width is the stored fraction of
 * the widget's current width. setFraction clamps its input and asks for a repaint only when the
 * stored value changes.
 */
#include "screens/dashboard/fill_bar.h"

#include "theme/colors.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace screens::dashboard {

FillBar::FillBar(QRgb fill, QRgb track, int height, QWidget* parent)
    : QWidget(parent), fill_(fill), track_(track) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(height);
}

void FillBar::setFraction(double fraction) {
  // NaN and infinite values become 0; for example, 1.4 is stored as 1.
  const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  if (clamped != fraction_) {
    fraction_ = clamped;
    update();
  }
}

QRectF FillBar::filledRect() const {
  return {0, 0, width() * fraction_, static_cast<qreal>(height())};
}

void FillBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // A radius of half the height makes both ends of the track and the fill fully round.
  const qreal radius = height() / 2.0;
  painter.setBrush(theme::color(track_));
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  // At a fraction of 0 only the track is drawn.
  if (fraction_ > 0) {
    painter.setBrush(theme::color(fill_));
    painter.drawRoundedRect(filledRect(), radius, radius);
  }
}

} // namespace screens::dashboard
