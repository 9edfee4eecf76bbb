/*
 * Draws soft rounded-rectangle shadows. It paints the shape into an image with room around it,
 * blurs that image with three box passes along each axis, and draws the result either whole or as
 * nine stretched pieces. paint works out the reach and the size to render. It keeps one rendered
 * image together with the Key it was made for, and renders again whenever any field of that key
 * changes, so alternating between two different shadows renders on every call. gaussianBlur and
 * shadowReach are also offered outside this class.
 */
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
  // Example: a blur radius of 16 gives a sigma of 16 × 0.57735 + 0.5 ≈ 10.24. A zero or negative
  // radius gives no blur.
  return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// Widths of three box blurs whose sequence approximates a Gaussian of sigma.
std::array<int, 3> boxWidths(qreal sigma) {
  // Example for sigma 10.24: ideal ≈ 20.5, lower becomes 19 (an odd width keeps the box centred),
  // upper is 21, and m rounds to 1, so the widths are 19, 21 and 21. m is how many of the three
  // passes take the lower width.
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
    // This is a running sum per channel. It starts over the window centred on x = 0, and each step
    // adds the pixel entering on the right and drops the one leaving on the left, so each pixel
    // costs the same whatever r is.
    std::array<int, 4> sum{};
    const auto channel = [](QRgb p, int c) { return static_cast<int>((p >> (8 * c)) & 0xFF); };
    // Positions outside the row clamp to its first or last pixel.
    const auto at = [&](int x) { return row[static_cast<size_t>(std::clamp(x, 0, w - 1))]; };
    for (int x = -r; x <= r; ++x) {
      for (int c = 0; c < 4; ++c) {
        sum[static_cast<size_t>(c)] += channel(at(x), c);
      }
    }
    for (int x = 0; x < w; ++x) {
      QRgb out = 0;
      for (int c = 0; c < 4; ++c) {
        // Integer division truncates, so each pass can lower a channel by up to one step.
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
    // Rotating turns columns into rows, so the same row pass blurs vertically. The second rotation
    // restores the orientation before the next width.
    image = image.transformed(QTransform().rotate(90));
    boxBlurRows(image, r);
    image = image.transformed(QTransform().rotate(-90));
  }
}

int shadowReach(qreal blurRadius) {
  // Three sigma covers almost all of the Gaussian. A blur radius of 16 gives ceil(30.7) = 31.
  return static_cast<int>(std::ceil(3.0 * sigmaForBlurRadius(blurRadius)));
}

QImage ShadowPainter::render(const Key& key, int reach) {
  const QSizeF logical = key.size + QSizeF(2 * reach, 2 * reach);
  // The image is sized in device pixels and has the ratio set, so the painter below works in
  // logical units.
  QImage image((logical * key.dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(key.dpr);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(reach, reach), key.size), key.radius, key.radius);
    p.fillPath(path, key.color);
  }
  gaussianBlur(image, sigmaForBlurRadius(key.blur) * key.dpr);
  // The blur replaces the image with rotated copies. The ratio is set again so that drawImage
  // places the result in logical units.
  image.setDevicePixelRatio(key.dpr);
  return image;
}

void ShadowPainter::paint(QPainter& painter, const QRectF& shape, qreal radius, const QColor& color,
                          QPointF offset, qreal blurRadius, qreal dpr) {
  const int reach = shadowReach(blurRadius);
  // From the image's edge to where the edges run straight: the reach outside,
  // the corner, and the reach inside beyond which the corner no longer shows.
  const int corner = 2 * reach + static_cast<int>(std::ceil(radius));
  // Example: reach 31 and radius 10 give corner 72 and small 83, which is two corner spans with
  // the one-pixel strip between them.
  const qreal small = 2.0 * (corner - reach) + 1;
  const QPointF origin = shape.topLeft() + offset - QPointF(reach, reach);
  // A side shorter than small leaves no room for the nine pieces, so the shape is rendered at its
  // own size, and each new size renders again.
  const bool whole = shape.width() < small || shape.height() < small;
  const Key key{whole ? shape.size() : QSizeF(small, small), color, radius, blurRadius, dpr};
  if (cache_.isNull() || !(cached_ == key)) {
    cache_ = render(key, reach);
    cached_ = key;
  }
  if (whole) {
    painter.drawImage(origin, cache_);
    return;
  }
  // Source pieces in the image's pixels; the middle row and column are one pixel.
  const int c = static_cast<int>(std::lround(corner * dpr));
  const int w = cache_.width();
  const int h = cache_.height();
  const std::array<std::pair<int, int>, 3> sourceX{{{0, c}, {c, 1}, {w - c, c}}};
  const std::array<std::pair<int, int>, 3> sourceY{{{0, c}, {c, 1}, {h - c, c}}};
  // Target pieces in logical units.
  const qreal full = corner;
  // For a 300-wide shape the outer width is 300 + 62 = 362, giving target columns 0–72, 72–290 and
  // 290–362; the middle column stretches the one-pixel strip.
  const QSizeF outer = shape.size() + QSizeF(2 * reach, 2 * reach);
  const std::array<std::pair<qreal, qreal>, 3> targetX{
      {{0, full}, {full, outer.width() - 2 * full}, {outer.width() - full, full}}};
  const std::array<std::pair<qreal, qreal>, 3> targetY{
      {{0, full}, {full, outer.height() - 2 * full}, {outer.height() - full, full}}};
  const QPainter::RenderHints hints = painter.renderHints();
  // With smoothing off, the one-pixel strip stretches as a plain copy instead of being filtered
  // together with the corner pixels beside it. The caller's hints are restored afterwards.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t col = 0; col < 3; ++col) {
      const QRectF target(origin.x() + targetX[col].first, origin.y() + targetY[row].first,
                          targetX[col].second, targetY[row].second);
      const QRectF source(sourceX[col].first, sourceY[row].first, sourceX[col].second,
                          sourceY[row].second);
      painter.drawImage(target, cache_, source);
    }
  }
  painter.setRenderHints(hints);
}

} // namespace theme
