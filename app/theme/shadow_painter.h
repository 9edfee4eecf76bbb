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

// A soft drop shadow of a rounded rectangle.
//
// The blur of a large rectangle is the same everywhere along a straight edge
// and solid inside, so the shadow is blurred once for a small rectangle with
// the same corners and drawn as nine pieces: the corners as they are, the
// edges and the inside stretched from one row or column. A panel as tall as
// a page then costs a small blur instead of one over its whole area. Shapes
// too small for that are blurred whole, once per size.
class ShadowPainter final {
public:
  void paint(QPainter& painter, const QRectF& shape, qreal radius, const QColor& color,
             QPointF offset, qreal blurRadius, qreal devicePixelRatio);

private:
  struct Key {
    QSizeF size;
    QColor color;
    qreal radius = -1;
    qreal blur = -1;
    qreal dpr = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };

  // The blurred shadow of a rounded rectangle of `size`, with its reach around it.
  [[nodiscard]] static QImage render(const Key& key, int reach);

  QImage cache_;
  Key cached_;
};

} // namespace theme
