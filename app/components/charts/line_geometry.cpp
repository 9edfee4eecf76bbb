/*
 * Pure geometry for the trend chart. It maps index positions to pixels, builds cubic pieces
 * through points and turns them into line and area paths. It also finds the point nearest a touch
 * and picks where bottom labels stand. curvePath and areaBelow both go through smoothCurve, so a
 * filled area and its line always share the same curve.
 */
#include "components/charts/line_geometry.h"

#include "components/charts/bar_geometry.h"

#include <cmath>

namespace components::charts {
namespace {

// Tolerance for treating a thinning position as the last index, so floating-point error cannot add
// a second label there.
constexpr double kSamePosition = 1e-9;

} // namespace

double xForPosition(const QRectF& plot, int count, double position) {
  if (count <= 1) {
    return plot.center().x();
  }
  // For example, a plot with left 0 and width 100, count 5 and position 2 gives 2 / 4 × 100 = 50.
  return plot.left() + position / (count - 1) * plot.width();
}

std::vector<CurvePiece> smoothCurve(const std::vector<QPointF>& points, double smoothness) {
  std::vector<CurvePiece> pieces;
  if (points.size() < 2) {
    return pieces;
  }
  // Starts at zero, so the first piece's first control point is the first point itself.
  QPointF outgoing; // the previous point's tangent share
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF& previous = points[i - 1];
    const QPointF& current = points[i];
    const QPointF& next = points[i + 1 < points.size() ? i + 1 : i];
    const QPointF control1 = previous + outgoing;
    // For (0,0), (10,10), (20,0) at 0.35, the first piece is {(0,0), (6.5,10), (10,10)}. The
    // second has next = current, so outgoing is (1.75,−1.75) and its controls are (13.5,10) and
    // (18.25,1.75).
    outgoing = (next - previous) / 2 * smoothness;
    pieces.push_back({control1, current - outgoing, current});
  }
  return pieces;
}

QPainterPath curvePath(const std::vector<QPointF>& points, double smoothness) {
  QPainterPath path;
  if (points.empty()) {
    return path;
  }
  path.moveTo(points.front());
  for (const CurvePiece& piece : smoothCurve(points, smoothness)) {
    path.cubicTo(piece.control1, piece.control2, piece.end);
  }
  return path;
}

QPainterPath areaBelow(const std::vector<QPointF>& points, double baseY, double smoothness) {
  QPainterPath path = curvePath(points, smoothness);
  if (points.empty()) {
    return path;
  }
  // These two lines close the shape straight down to baseY and back along it to the first x.
  path.lineTo(points.back().x(), baseY);
  path.lineTo(points.front().x(), baseY);
  path.closeSubpath();
  return path;
}

std::optional<int> nearestPoint(const std::vector<double>& xs, double x, double maxDistance) {
  std::optional<int> best;
  double bestDistance = maxDistance;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double distance = std::abs(xs[i] - x);
    // A distance exactly equal to maxDistance still counts. On ties, the earlier index is kept,
    // because only a strictly smaller distance replaces it.
    if (distance <= bestDistance && (!best || distance < bestDistance)) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

std::vector<double> trendLabelPositions(int count) {
  std::vector<double> positions;
  if (count <= 0) {
    return positions;
  }
  const double last = count - 1;
  positions.push_back(0);
  for (int i = 1;; ++i) {
    const double position = thinningPosition(count, i);
    // The loop stops at the first position that reaches the last index, so the last index is added
    // only once, below.
    if (position >= last - kSamePosition) {
      break;
    }
    positions.push_back(position);
  }
  // The last index is added only when it is above 0, so 0 never appears twice.
  if (last > 0) {
    positions.push_back(last);
  }
  return positions;
}

} // namespace components::charts
