#include "theme/focus_ring.h"

#include "theme/app_theme.h"

#include <QAbstractScrollArea>
#include <QPainter>

#include <cmath>

namespace theme {

FocusRingShape focusRingShape(const QRect& controlGeometry, qreal controlRadius,
                              const QRect& bounds) {
  const qreal out = FocusRing::kOffset;
  QRectF stroke = QRectF(controlGeometry).adjusted(-out, -out, out, out);
  if (bounds.isValid()) {
    const qreal half = FocusRing::kWidth / 2;
    stroke &= QRectF(bounds).adjusted(half, half, -half, -half);
  }
  // Corners grow with the offset, so the ring runs parallel to the control's
  // edge; no radius beyond half the shorter side (a pill stays a pill).
  const qreal limit = std::min(stroke.width(), stroke.height()) / 2;
  return {stroke, std::min(controlRadius + out, limit)};
}

FocusRing::FocusRing(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

void FocusRing::follow(const QWidget* control, qreal controlRadius) {
  const QWidget* parent = parentWidget();
  const QRect inParent(parent != nullptr ? control->mapTo(parent, QPoint(0, 0)) : control->pos(),
                       control->size());
  // The visible part of every scroll area round the control; a scroll area
  // that has the focus itself is ringed inside what it shows, as a page
  // filling the window has no room round it.
  QRect bounds;
  for (const QWidget* w = control; parent != nullptr && w != nullptr && w != parent;
       w = w->parentWidget()) {
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
      const QWidget* viewport = area->viewport();
      const QRect visible(viewport->mapTo(parent, QPoint(0, 0)), viewport->size());
      bounds = bounds.isValid() ? bounds & visible : visible;
    }
  }
  shape_ = focusRingShape(inParent, controlRadius, bounds);
  const int margin = static_cast<int>(std::ceil(kWidth / 2));
  setGeometry(shape_.stroke.toAlignedRect().adjusted(-margin, -margin, margin, margin));
  raise();
  update();
}

void FocusRing::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color(AppTheme::current().colors.accent), kWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(shape_.stroke.translated(-QPointF(pos())), shape_.radius, shape_.radius);
}

} // namespace theme
