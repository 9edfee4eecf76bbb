#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

// Curves of the trend chart as pure geometry.
namespace components::charts {

inline constexpr double kCurveSmoothness = 0.35;
inline constexpr double kLineTouchDistance = 10;

// The horizontal pixel of a position on an axis running from 0 to count − 1
// across the plot; a single point stands in the middle.
[[nodiscard]] double xForPosition(const QRectF& plot, int count, double position);

// One cubic piece of a smooth curve, ending at `end`.
struct CurvePiece {
  QPointF control1;
  QPointF control2;
  QPointF end;
};

// A smooth curve through the points: the tangent at each point is the chord
// from its neighbours (the point itself at the ends) times `smoothness` ÷ 2.
// Between points it may overshoot.
[[nodiscard]] std::vector<CurvePiece> smoothCurve(const std::vector<QPointF>& points,
                                                  double smoothness = kCurveSmoothness);
[[nodiscard]] QPainterPath curvePath(const std::vector<QPointF>& points,
                                     double smoothness = kCurveSmoothness);
// The curve closed down to `baseY`: the area filled below the line.
[[nodiscard]] QPainterPath areaBelow(const std::vector<QPointF>& points, double baseY,
                                     double smoothness = kCurveSmoothness);

// The point nearest to `x` horizontally, when within `maxDistance` pixels.
[[nodiscard]] std::optional<int> nearestPoint(const std::vector<double>& xs, double x,
                                              double maxDistance = kLineTouchDistance);

// Where the trend's bottom labels stand: 0, every multiple of k = count ÷ 5
// (clamped to 1..999) up to the last index, and the last index, once.
[[nodiscard]] std::vector<double> trendLabelPositions(int count);

} // namespace components::charts
