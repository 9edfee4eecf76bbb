/*
 * Pure bar geometry for the bar chart. fittedBarWidth shrinks the preferred width to fit the plot,
 * barCentres spaces the bars evenly, and layoutBars stacks each bar's segments into rectangles
 * through the frame's yFor. hitBar, roundedTopRect, the thinning helpers and labelRoom serve hit
 * testing, bar outlines and bottom-label spacing.
 */
#include "components/charts/bar_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace components::charts {
namespace {

constexpr double kThinningDivisor = 5;
constexpr double kThinningMin = 1;
constexpr double kThinningMax = 999;

} // namespace

double fittedBarWidth(const QRectF& plot, int count, double barWidth) {
  if (count <= 0) {
    return barWidth;
  }
  // The preferred width is kept while it fits each bar's share of the plot, less kBarMinGap.
  // Otherwise the bar shrinks, never below 1 pixel.
  const double room = plot.width() / count - kBarMinGap;
  return std::max(1.0, std::min(barWidth, room));
}

std::vector<double> barCentres(const QRectF& plot, int count, double barWidth) {
  std::vector<double> centres;
  if (count <= 0) {
    return centres;
  }
  const double width = fittedBarWidth(plot, count, barWidth);
  // The leftover width is split into count + 1 equal gaps. Example: 300 wide with 10 bars of 16
  // gives gaps of (300 − 160) ÷ 11 ≈ 12.7.
  const double gap = (plot.width() - count * width) / (count + 1);
  centres.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    centres.push_back(plot.left() + gap * (i + 1) + width * (i + 0.5));
  }
  return centres;
}

std::vector<BarLayout> layoutBars(const FrameGeometry& frame,
                                  const std::vector<std::vector<BarSegment>>& bars,
                                  double barWidth) {
  const int count = static_cast<int>(bars.size());
  const double width = fittedBarWidth(frame.plot, count, barWidth);
  const std::vector<double> centres = barCentres(frame.plot, count, barWidth);
  std::vector<BarLayout> result;
  result.reserve(bars.size());
  for (int i = 0; i < count; ++i) {
    BarLayout bar;
    bar.centreX = centres[static_cast<std::size_t>(i)];
    const double left = bar.centreX - width / 2;
    double base = 0;
    for (const BarSegment& segment : bars[static_cast<std::size_t>(i)]) {
      // Negative parts count as 0, and a part with no height adds no rectangle.
      const double top = base + std::max(0.0, segment.value);
      const double yTop = frame.yFor(top);
      const double yBase = frame.yFor(base);
      if (yBase - yTop > 0) {
        bar.segments.push_back({QRectF(left, yTop, width, yBase - yTop), segment.color});
      }
      base = top;
    }
    const double yTop = frame.yFor(base);
    // The whole outline runs from value 0 to the stack's top, and hit testing and the rounded clip
    // use it even when no part is drawn.
    bar.whole = QRectF(left, yTop, width, frame.yFor(0) - yTop);
    result.push_back(bar);
  }
  return result;
}

std::optional<int> hitBar(const std::vector<BarLayout>& bars, QPointF point, double margin) {
  std::optional<int> best;
  double bestDistance = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const QRectF area = bars[i].whole.adjusted(-margin, -margin, margin, margin);
    if (!area.contains(point)) {
      continue;
    }
    const double distance = std::abs(point.x() - bars[i].centreX);
    if (!best || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

QPainterPath roundedTopRect(const QRectF& rect, double radius) {
  QPainterPath path;
  // The radius is capped at half the width and at the height, so a short or narrow bar still gives
  // a valid path.
  const double r = std::max(0.0, std::min({radius, rect.width() / 2, rect.height()}));
  path.moveTo(rect.left(), rect.bottom());
  path.lineTo(rect.left(), rect.top() + r);
  path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
  path.lineTo(rect.right() - r, rect.top());
  path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
  path.lineTo(rect.right(), rect.bottom());
  path.closeSubpath();
  return path;
}

double thinningStep(int count) {
  return std::clamp(count / kThinningDivisor, kThinningMin, kThinningMax);
}

double thinningPosition(int count, int i) {
  const double k = count / kThinningDivisor;
  if (k >= kThinningMin && k <= kThinningMax) {
    // i × count ÷ 5 in one division: exact whenever the result is a whole number.
    return static_cast<double>(static_cast<long long>(i) * count) / kThinningDivisor;
  }
  // Outside that range the step is clamped: count 3 gives step 1, so every bar is labelled.
  return i * thinningStep(count);
}

std::vector<int> thinnedBarLabels(int count) {
  std::vector<int> labelled;
  if (count <= 0) {
    return labelled;
  }
  labelled.push_back(0);
  for (int i = 1;; ++i) {
    const double position = thinningPosition(count, i);
    // Example: count 12 gives positions 2.4, 4.8, 7.2 and 9.6, so indices 0, 2, 4, 7 and 9 are
    // labelled. Position 12 exceeds 11 and ends the loop.
    if (position > count - 1) {
      break;
    }
    const int index = static_cast<int>(position);
    if (index != labelled.back()) {
      labelled.push_back(index);
    }
  }
  return labelled;
}

std::vector<double> labelRoom(const std::vector<double>& centres, const std::vector<bool>& labelled,
                              double gap) {
  std::vector<double> room(centres.size(), 0.0);
  std::optional<double> previous;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    if (i >= labelled.size() || !labelled[i]) {
      continue;
    }
    // A labelled bar starts with unlimited room. Each labelled neighbour, one pass per side,
    // limits it to the centre distance minus the gap.
    room[i] = std::numeric_limits<double>::infinity();
    if (previous) {
      room[i] = std::min(room[i], centres[i] - *previous - gap);
    }
    previous = centres[i];
  }
  std::optional<double> next;
  for (std::size_t i = centres.size(); i-- > 0;) {
    if (i >= labelled.size() || !labelled[i]) {
      continue;
    }
    if (next) {
      room[i] = std::min(room[i], *next - centres[i] - gap);
    }
    next = centres[i];
  }
  for (double& r : room) {
    // Bars closer than the gap get 0 rather than negative room.
    r = std::max(r, 0.0);
  }
  return room;
}

} // namespace components::charts
