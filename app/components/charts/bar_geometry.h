#pragma once

#include "components/charts/axis_frame.h"

#include <QPainterPath>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <optional>
#include <vector>

// Bars of the category charts as pure geometry.
namespace components::charts {

inline constexpr double kBarTouchMargin = 4;
inline constexpr double kBarMinGap =
    2; // between bars when more of them must fit than their width allows

// One stacked part of a bar: from the previous part's top up by `value`.
struct BarSegment {
  double value = 0;
  QRgb color = 0;
  friend bool operator==(const BarSegment&, const BarSegment&) = default;
};

struct BarRect {
  QRectF rect;
  QRgb color = 0;
};

struct BarLayout {
  double centreX = 0;
  QRectF whole;                  // the full bar, 0 to its total
  std::vector<BarRect> segments; // bottom up; a part of height 0 is left out
};

// Centres of `count` bars spread evenly across the plot: the same room before,
// between and after them. `barWidth` shrinks when the bars would not fit.
[[nodiscard]] std::vector<double> barCentres(const QRectF& plot, int count, double barWidth);
[[nodiscard]] double fittedBarWidth(const QRectF& plot, int count, double barWidth);

// The bars' rectangles in the frame, stacks summed from 0 upwards.
[[nodiscard]] std::vector<BarLayout> layoutBars(const FrameGeometry& frame,
                                                const std::vector<std::vector<BarSegment>>& bars,
                                                double barWidth);

// The bar under the point, with the touch margin around each bar; the nearest
// centre wins where margins overlap.
[[nodiscard]] std::optional<int> hitBar(const std::vector<BarLayout>& bars, QPointF point,
                                        double margin = kBarTouchMargin);

// How wide each bar's bottom label may be so that it never runs into a
// neighbour's: the distance to the nearest other labelled centre, less `gap`;
// unlimited (infinity) for a lone label, 0 for an unlabelled bar.
[[nodiscard]] std::vector<double> labelRoom(const std::vector<double>& centres,
                                            const std::vector<bool>& labelled, double gap);

// A rectangle with rounded top corners and square bottom ones; the radius
// shrinks for a bar lower or narrower than two radii.
[[nodiscard]] QPainterPath roundedTopRect(const QRectF& rect, double radius);

// The bars that carry a day label when a long series is thinned: the first,
// then each whose index is a multiple of k = count ÷ 5 (clamped to 1..999)
// truncated to an integer, up to the last index.
[[nodiscard]] std::vector<int> thinnedBarLabels(int count);

// k = count ÷ 5 clamped to 1..999, and the i-th multiple of it, computed so
// that exact multiples stay exact.
[[nodiscard]] double thinningStep(int count);
[[nodiscard]] double thinningPosition(int count, int i);

} // namespace components::charts
