/*
 * Paints a rounded translucent panel around one child and draws the panel's drop shadow into the
 * parent instead of into itself. The panel installs itself as an event filter on its current
 * parent, and redoes this on every parent change. When the parent gets a Paint event, the shadow
 * is painted under the panel's geometry before the parent's own paint handling runs. Moves and
 * resizes mark both the old and the new shadow areas for repainting, so no stale shadow is left
 * behind.
 */
#include "theme/glass_panel.h"

#include <QEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace theme {

GlassPanel::GlassPanel(GlassDecoration decoration, QWidget* child, QMargins padding,
                       QWidget* parent)
    : QWidget(parent), decoration_(std::move(decoration)), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding);
  layout->setSpacing(0);
  if (child_ != nullptr) {
    layout->addWidget(child_);
  }
  // The constructor's parent is watched here; later reparenting is caught in event().
  watchParent();
}

bool GlassPanel::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    watchParent();
  }
  return QWidget::event(event);
}

void GlassPanel::watchParent() {
  // Same parent as before, including both null: the filter is already where it belongs.
  if (watchedParent_ == parentWidget()) {
    return;
  }
  // watchedParent_ is a QPointer, so an old parent that was deleted reads as null here and is
  // skipped.
  if (watchedParent_ != nullptr) {
    watchedParent_->removeEventFilter(this);
  }
  watchedParent_ = parentWidget();
  if (watchedParent_ != nullptr) {
    watchedParent_->installEventFilter(this);
  }
}

bool GlassPanel::eventFilter(QObject* watched, QEvent* event) {
  // Returning false afterwards lets the parent paint as usual, on top of the shadow.
  if (watched == watchedParent_ && event->type() == QEvent::Paint && isVisible() &&
      decoration_.shadowColor.alpha() > 0) {
    QPainter painter(watchedParent_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    shadow_.paint(painter, QRectF(geometry()), decoration_.radius, decoration_.shadowColor,
                  decoration_.shadowOffset, decoration_.shadowBlur, devicePixelRatioF());
  }
  return QWidget::eventFilter(watched, event);
}

QRect GlassPanel::shadowArea(const QRect& geometry) const {
  // With a reach of 10 and an offset of (0, 4), a panel at (0, 0, 100×50) gives (-10, -6, 120×70).
  const int reach = shadowReach(decoration_.shadowBlur);
  return geometry.translated(decoration_.shadowOffset.toPoint())
      .adjusted(-reach, -reach, reach, reach);
}

void GlassPanel::updateShadowArea(const QRect& geometry) {
  if (watchedParent_ != nullptr) {
    watchedParent_->update(shadowArea(geometry));
  }
}

void GlassPanel::moveEvent(QMoveEvent* event) {
  // The old position with the current size covers the stale shadow, and the new geometry covers
  // the fresh one.
  updateShadowArea(QRect(event->oldPos(), size()));
  updateShadowArea(geometry());
  QWidget::moveEvent(event);
}

void GlassPanel::resizeEvent(QResizeEvent* event) {
  updateShadowArea(QRect(pos(), event->oldSize()));
  updateShadowArea(geometry());
  QWidget::resizeEvent(event);
}

void GlassPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel so the 1-pixel border is not half clipped at the widget's edges.
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(shape, decoration_.radius, decoration_.radius);
  painter.fillPath(path, decoration_.fill);
  painter.setPen(QPen(decoration_.border, 1));
  painter.drawPath(path);
}

} // namespace theme
