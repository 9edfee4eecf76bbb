#include "theme/shadow_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace theme {
namespace {

// A blur radius in the sense of CSS and most design tools corresponds to this sigma.
qreal sigmaForBlurRadius(qreal blurRadius) {
  return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// Widths of three box blurs whose sequence approximates a Gaussian of sigma.
std::array<int, 3> boxWidths(qreal sigma) {
  const qreal ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) {
    --lower;
  }
  const int upper = lower + 2;
  const qreal m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) /
                             (-4.0 * lower - 4.0));
  std::array<int, 3> widths{};
  for (int i = 0; i < 3; ++i) {
    widths[static_cast<size_t>(i)] = i < m ? lower : upper;
  }
  return widths;
}

// One horizontal box blur of half-width r over every channel of each row.
void boxBlurRows(QImage& image, int r) {
  const int w = image.width();
  const int window = 2 * r + 1;
  std::vector<QRgb> row(static_cast<size_t>(w));
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::copy(line, line + w, row.begin());
    std::array<int, 4> sum{};
    const auto channel = [](QRgb p, int c) { return static_cast<int>((p >> (8 * c)) & 0xFF); };
    const auto at = [&](int x) { return row[static_cast<size_t>(std::clamp(x, 0, w - 1))]; };
    for (int x = -r; x <= r; ++x) {
      for (int c = 0; c < 4; ++c) {
        sum[static_cast<size_t>(c)] += channel(at(x), c);
      }
    }
    for (int x = 0; x < w; ++x) {
      QRgb out = 0;
      for (int c = 0; c < 4; ++c) {
        out |= static_cast<QRgb>(sum[static_cast<size_t>(c)] / window) << (8 * c);
        sum[static_cast<size_t>(c)] += channel(at(x + r + 1), c) - channel(at(x - r), c);
      }
      line[x] = out;
    }
  }
}

} // namespace

void gaussianBlur(QImage& image, qreal sigma) {
  if (sigma <= 0 || image.isNull()) {
    return;
  }
  for (const int width : boxWidths(sigma)) {
    const int r = (width - 1) / 2;
    boxBlurRows(image, r);
    image = image.transformed(QTransform().rotate(90));
    boxBlurRows(image, r);
    image = image.transformed(QTransform().rotate(-90));
  }
}

int shadowReach(qreal blurRadius) {
  return static_cast<int>(std::ceil(3.0 * sigmaForBlurRadius(blurRadius)));
}

void ShadowPainter::paint(QPainter& painter, const QRectF& shape, qreal radius, const QColor& color,
                          QPointF offset, qreal blurRadius, qreal dpr) {
  const int reach = shadowReach(blurRadius);
  if (cache_.isNull() || cachedSize_ != shape.size() || cachedColor_ != color ||
      cachedRadius_ != radius || cachedBlur_ != blurRadius || cachedDpr_ != dpr) {
    const QSizeF logical = shape.size() + QSizeF(2 * reach, 2 * reach);
    cache_ = QImage((logical * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    cache_.setDevicePixelRatio(dpr);
    cache_.fill(Qt::transparent);
    {
      QPainter p(&cache_);
      p.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(QRectF(QPointF(reach, reach), shape.size()), radius, radius);
      p.fillPath(path, color);
    }
    gaussianBlur(cache_, sigmaForBlurRadius(blurRadius) * dpr);
    cache_.setDevicePixelRatio(dpr);
    cachedSize_ = shape.size();
    cachedColor_ = color;
    cachedRadius_ = radius;
    cachedBlur_ = blurRadius;
    cachedDpr_ = dpr;
  }
  painter.drawImage(shape.topLeft() + offset - QPointF(reach, reach), cache_);
}

} // namespace theme
