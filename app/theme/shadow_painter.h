#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace theme {

// Blurs the image in place with a Gaussian of the given sigma, approximated by
// three box blurs. The image must be Format_ARGB32_Premultiplied.
void gaussianBlur(QImage& image, qreal sigma);

// How far a shadow of the blur radius reaches beyond the shape that casts it.
[[nodiscard]] int shadowReach(qreal blurRadius);

// A soft drop shadow of a rounded rectangle, rendered once per size and reused.
class ShadowPainter final {
public:
  void paint(QPainter& painter, const QRectF& shape, qreal radius, const QColor& color,
             QPointF offset, qreal blurRadius, qreal devicePixelRatio);

private:
  QImage cache_;
  QSizeF cachedSize_;
  QColor cachedColor_;
  qreal cachedRadius_ = -1;
  qreal cachedBlur_ = -1;
  qreal cachedDpr_ = 0;
};

} // namespace theme
