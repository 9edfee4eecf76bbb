#pragma once

#include "components/charts/chart_utils.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

// The frame that every axis chart shares, as pure geometry: the vertical
// range, the grid interval, where the left labels stand and what they say,
// the plot rectangle, and where a tooltip box goes.
namespace components::charts {

inline constexpr double kRangeFactor = 1.15;
// A grid step leaves at least this much room between two left labels.
inline constexpr double kMinLabelSpacing = 28;
inline constexpr double kLeftLabelGap = 6;       // between a left label and the plot
inline constexpr double kMinLeftLabelGap = 2;    // what a label too wide for its space leaves
inline constexpr double kLeftLabelEdge = 1;      // kept clear at the chart's left edge
inline constexpr double kFrameTopPadding = 8;    // room for the top label's upper half
inline constexpr double kFrameRightPadding = 16; // keeps the last point, its label and "now" inside
inline constexpr double kAxisLabelSize = 10;

struct ValueRange {
  double min = 0;
  double max = 1;
  [[nodiscard]] double span() const { return max - min; }
  friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// From 0 to `largest` × `factor`; to 1 when that product is not above 0, so an
// all-zero series still gets a unit axis.
[[nodiscard]] ValueRange verticalRange(double largest, double factor = kRangeFactor);

// The grid and left-label interval. Rule: the smallest step of the form
// 1, 2 or 5 × 10^n that keeps consecutive lines at least kMinLabelSpacing
// pixels apart on a plot `plotHeight` high, and no smaller than `minStep`
// (1 for charts whose labels are whole numbers, so no two labels repeat one
// integer; 0.01 for percentages).
[[nodiscard]] double niceInterval(ValueRange range, double plotHeight, double minStep);

// The labelled values: the minimum, every multiple of the interval strictly in
// between, and the maximum; a multiple equal to either end appears once.
[[nodiscard]] std::vector<double> axisStops(ValueRange range, double interval);

// The multiples of the interval from the minimum up to the maximum: where the
// horizontal grid lines run.
[[nodiscard]] std::vector<double> gridValues(ValueRange range, double interval);

enum class LeftLabelRule {
  Integer,   // truncated to an integer
  Thousands, // 1000 and more: rounded thousands with "k"; below: truncated
  Percent,   // times 100, rounded, with "%"
};

[[nodiscard]] QString leftLabelText(double value, LeftLabelRule rule);

struct FrameStyle {
  double reservedLeft = 32;
  double reservedBottom = 28;
  double reservedTop = kFrameTopPadding;
  double reservedRight = kFrameRightPadding;
  LeftLabelRule leftRule = LeftLabelRule::Integer;
  double minStep = 1;
};

struct AxisText {
  QRectF box;
  QString text;
};

struct FrameGeometry {
  QRectF plot;
  ValueRange range;
  double interval = 1;
  std::vector<double> gridYs;
  std::vector<AxisText> leftLabels;

  [[nodiscard]] double yFor(double value) const;
};

// How wide a text is drawn, in pixels.
using TextWidth = std::function<double(const QString&)>;

// The box of one left label, right-aligned in the space reserved left of the
// plot (`labelWidth` wide from `left`, then the gap). A text wider than that
// space is never cut: its box grows to the text's width, first leftwards to
// the chart's edge (less kLeftLabelEdge), then into the gap, leaving at least
// kMinLeftLabelGap before the plot; only a text wider still goes past the edge.
[[nodiscard]] QRectF leftLabelBox(double left, double labelWidth, double textWidth, double centreY,
                                  double labelHeight);

// The plot inside `bounds` and the grid and left labels of the range.
// `labelHeight` is the height of one left label's line; `textWidth` measures
// a label (without it every label is taken to fit its space). Where a
// multiple's label would overlap the maximum's label, or read the same, only
// the maximum's is kept.
[[nodiscard]] FrameGeometry layoutFrame(const QRectF& bounds, ValueRange range,
                                        const FrameStyle& style, double labelHeight,
                                        const TextWidth& textWidth = {});

// Which of a row of label boxes (left to right) to draw so that no two touch:
// the last is always kept, and going leftwards a box is kept only when it
// stays `minGap` pixels clear of the nearest kept box to its right.
[[nodiscard]] std::vector<bool> keepApart(const std::vector<QRectF>& boxes, double minGap = 2);

// The tooltip box for content of `contentSize`: centred above `anchor` with
// the settings' gap, then moved to lie inside `bounds` (horizontally and
// vertically).
[[nodiscard]] QRectF placeTooltip(QPointF anchor, QSizeF contentSize,
                                  const TooltipSettings& settings, const QRectF& bounds);

} // namespace components::charts
