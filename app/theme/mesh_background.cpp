/*
 * Places the canvas's radial glows relative to the window and paints them over the palette's
 * canvas colour into a cached pixmap. meshGlows gives one glow for light brightness and three
 * otherwise, with boxes anchored to the window's edges. The widget renders the cache lazily on
 * paint, drops it on resize, and blits it.
 */
#include "theme/mesh_background.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>

namespace theme {
namespace {

struct GlowStyle {
  QRgb color;
  qreal opacity;
  qreal radiusFraction; // of the box's shorter side
};

constexpr GlowStyle kTopGlow{fixed::kAccent, 0.14, 1.2};
constexpr GlowStyle kCornerGlow{fixed::kViolet, 0.10, 0.5};
constexpr GlowStyle kBottomGlow{fixed::kAccent, 0.06, 0.5};
constexpr GlowStyle kLightGlow{fixed::kGlowLight, 0.12, 1.1};

Glow makeGlow(const GlowStyle& style, const QRectF& box, const QPointF& center) {
  const qreal shorter = std::min(box.width(), box.height());
  // With a box of 1000×400 and a fraction of 1.2, the radius is 480.
  return Glow{box, center, style.radiusFraction * shorter, withOpacity(style.color, style.opacity)};
}

} // namespace

std::vector<Glow> meshGlows(QSizeF size, Brightness brightness) {
  const qreal w = size.width();
  const qreal h = size.height();
  if (brightness == Brightness::Light) {
    const QRectF box(0, -80, w, 300);
    // The centre sits on the box's top edge, 80 px above the window.
    return {makeGlow(kLightGlow, box, QPointF(box.center().x(), box.top()))};
  }
  const QRectF top(0, -120, w, 400);
  // A 320-pixel square whose right edge is 80 px past the window's right edge.
  const QRectF corner(w + 80 - 320, -40, 320, 320);
  // Its left edge is 40 px left of the window, and its bottom is 60 px below the window.
  const QRectF bottom(-40, h + 60 - 280, 280, 280);
  return {
      makeGlow(kTopGlow, top, QPointF(top.center().x(), top.top())),
      makeGlow(kCornerGlow, corner, corner.center()),
      makeGlow(kBottomGlow, bottom, bottom.center()),
  };
}

MeshBackground::MeshBackground(Brightness brightness, QWidget* child, QWidget* parent)
    : QWidget(parent), brightness_(brightness), child_(child) {
  // The cached pixmap covers every pixel, so Qt need not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child_ != nullptr) {
    layout->addWidget(child_);
  }
}

void MeshBackground::resizeEvent(QResizeEvent* event) {
  // Emptying the cache makes the next paint render it again at the new size.
  cache_ = QPixmap();
  QWidget::resizeEvent(event);
}

void MeshBackground::renderCache() {
  const qreal dpr = devicePixelRatioF();
  cache_ = QPixmap(size() * dpr);
  cache_.setDevicePixelRatio(dpr);
  cache_.fill(color(paletteFor(brightness_).canvas));
  QPainter painter(&cache_);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Glow& glow : meshGlows(size(), brightness_)) {
    QRadialGradient gradient(glow.center, glow.radius);
    QColor transparent = glow.color;
    transparent.setAlpha(0);
    gradient.setColorAt(0, glow.color);
    // The gradient fades to the glow's own colour at zero alpha, so the edge fades out instead of
    // turning toward black.
    gradient.setColorAt(1, transparent);
    // Filling only the box cuts off any part of the circle outside it; for example, the top glow's
    // radius can reach past its box's bottom edge.
    painter.fillRect(glow.box, gradient);
  }
}

void MeshBackground::paintEvent(QPaintEvent* /*event*/) {
  if (cache_.isNull() || cache_.deviceIndependentSize().toSize() != size()) {
    renderCache();
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, cache_);
}

} // namespace theme
