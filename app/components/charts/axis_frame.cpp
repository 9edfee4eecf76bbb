/*
 * Pure functions, with no state kept between calls, that turn a value range and a plot size into
 * axis geometry. verticalRange picks the range, niceInterval a round step, and gridValues and
 * axisStops the values for grid lines and labels. layoutFrame combines these with the FrameStyle
 * margins into a FrameGeometry, whose yFor maps values to pixels. keepApart and placeTooltip work
 * on label and tooltip boxes once positions are known.
 */
#include "components/charts/axis_frame.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace components::charts {
namespace {

// Two values closer than this fraction of the interval count as one stop.
constexpr double kStopTolerance = 1e-9;

} // namespace

ValueRange verticalRange(double largest, double factor) {
  const double top = largest * factor;
  // With the default factor, largest 20 gives a top of 23. A product of 0, a negative one or NaN
  // gives 1.
  return {0.0, top > 0.0 ? top : 1.0};
}

double niceInterval(ValueRange range, double plotHeight, double minStep) {
  const double span = range.span();
  // The negated comparisons also catch NaN. With a flat range or no plot height, the step is the
  // span (or 1), never below minStep.
  if (!(span > 0.0) || !(plotHeight > 0.0)) {
    return std::max(minStep, span > 0.0 ? span : 1.0);
  }
  // Example: span 100 on a plot 200 high gives raw 14 and magnitude 10. Multiple 1 gives 10, too
  // small; multiple 2 gives 20, so lines fall 40 px apart. Raw 6 finds no multiple and falls back
  // to 10.
  const double raw = span * kMinLabelSpacing / plotHeight;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10.0 * magnitude;
  for (const double multiple : {1.0, 2.0, 5.0}) {
    if (multiple * magnitude >= raw) {
      step = multiple * magnitude;
      break;
    }
  }
  return std::max(step, minStep);
}

std::vector<double> axisStops(ValueRange range, double interval) {
  std::vector<double> stops{range.min};
  if (!(interval > 0.0) || !(range.span() > 0.0)) {
    return stops;
  }
  const double tolerance = interval * kStopTolerance;
  // Example: range 0..23 with interval 5 starts at n 1 and yields stops 0, 5, 10, 15, 20, 23. A
  // multiple within tolerance of the maximum is skipped because the maximum is appended
  // afterwards.
  const double first = std::floor(range.min / interval) + 1.0;
  for (double n = first;; n += 1.0) {
    const double value = n * interval;
    if (value >= range.max - tolerance) {
      break;
    }
    if (value > range.min + tolerance) {
      stops.push_back(value);
    }
  }
  stops.push_back(range.max);
  return stops;
}

std::vector<double> gridValues(ValueRange range, double interval) {
  std::vector<double> values;
  if (!(interval > 0.0) || !(range.span() > 0.0)) {
    return values;
  }
  const double tolerance = interval * kStopTolerance;
  // Subtracting the tolerance before ceil keeps a minimum just above a multiple from skipping that
  // line. For 0..23 with step 5, the lines are 0, 5, 10, 15 and 20.
  for (double n = std::ceil(range.min / interval - kStopTolerance);; n += 1.0) {
    const double value = n * interval;
    if (value > range.max + tolerance) {
      break;
    }
    values.push_back(value);
  }
  return values;
}

QString leftLabelText(double value, LeftLabelRule rule) {
  switch (rule) {
  case LeftLabelRule::Thousands:
    if (value >= 1000.0) {
      // Rounding, not truncation: 1500 reads 2k and 1499 reads 1k.
      return QString::number(std::llround(value / 1000.0)) + QLatin1Char('k');
    }
    return QString::number(static_cast<long long>(std::trunc(value)));
  case LeftLabelRule::Percent:
    return QString::number(std::llround(value * 100.0)) + QLatin1Char('%');
  case LeftLabelRule::Integer:
    break;
  }
  return QString::number(static_cast<long long>(std::trunc(value)));
}

double FrameGeometry::yFor(double value) const {
  if (!(range.span() > 0.0)) {
    return plot.bottom();
  }
  // Example: range 0..100 on a plot spanning y 10 to 210 maps value 25 to 160.
  return plot.bottom() - (value - range.min) / range.span() * plot.height();
}

QRectF leftLabelBox(double left, double labelWidth, double textWidth, double centreY,
                    double labelHeight) {
  const double top = centreY - labelHeight / 2;
  const double right = left + labelWidth;
  if (textWidth <= labelWidth - kLeftLabelEdge) {
    return {left, top, labelWidth, labelHeight};
  }
  // Grow leftwards to the edge, then rightwards into the gap before the plot.
  const double furthestRight = right + kLeftLabelGap - kMinLeftLabelGap;
  const double boxLeft = left + kLeftLabelEdge;
  // Example: left 0, labelWidth 26 and a 27-wide text give a box from 1 to 28. A 40-wide text hits
  // the right limit of 30 and starts at -10.
  const double boxRight = std::min(furthestRight, std::max(right, boxLeft + textWidth));
  // Wider than all that: keep the right end and let the text run past the edge.
  return {std::min(boxLeft, boxRight - textWidth), top, std::max(textWidth, boxRight - boxLeft),
          labelHeight};
}

FrameGeometry layoutFrame(const QRectF& bounds, ValueRange range, const FrameStyle& style,
                          double labelHeight, const TextWidth& textWidth) {
  FrameGeometry frame;
  frame.range = range;
  frame.plot = bounds.adjusted(style.reservedLeft, style.reservedTop, -style.reservedRight,
                               -style.reservedBottom);
  // A chart smaller than its margins gets a zero-height plot, not a negative one, and niceInterval
  // then falls back to the span.
  if (frame.plot.height() < 0) {
    frame.plot.setHeight(0);
  }
  if (frame.plot.width() < 0) {
    frame.plot.setWidth(0);
  }
  frame.interval = niceInterval(range, frame.plot.height(), style.minStep);
  for (const double value : gridValues(range, frame.interval)) {
    frame.gridYs.push_back(frame.yFor(value));
  }

  const double labelWidth = std::max(0.0, style.reservedLeft - kLeftLabelGap);
  const std::vector<double> stops = axisStops(range, frame.interval);
  const double maxY = frame.yFor(range.max);
  const QString maxText = leftLabelText(range.max, style.leftRule);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const double y = frame.yFor(stops[i]);
    const QString text = leftLabelText(stops[i], style.leftRule);
    const bool isMax = i + 1 == stops.size() && stops.size() > 1;
    const bool crowdsMax = std::abs(y - maxY) < labelHeight || text == maxText;
    // The minimum and the maximum are always kept. Example: with range 0..23 and interval 5, stop
    // 20 is dropped when 3 units of range are less than a label height in pixels.
    if (!isMax && i > 0 && crowdsMax) {
      continue;
    }
    const double width = textWidth ? textWidth(text) : 0.0;
    frame.leftLabels.push_back(
        {leftLabelBox(bounds.left(), labelWidth, width, y, labelHeight), text});
  }
  return frame;
}

std::vector<bool> keepApart(const std::vector<QRectF>& boxes, double minGap) {
  std::vector<bool> kept(boxes.size(), false);
  std::optional<double> leftEdge; // of the nearest kept box to the right
  for (std::size_t i = boxes.size(); i-- > 0;) {
    // Example, walking right to left with gap 2: boxes 0..10, 11..20 and 30..40 keep the third and
    // the second. The first is dropped, since 12 exceeds the second's left edge of 11.
    if (!leftEdge || boxes[i].right() + minGap <= *leftEdge) {
      kept[i] = true;
      leftEdge = boxes[i].left();
    }
  }
  return kept;
}

QRectF placeTooltip(QPointF anchor, QSizeF contentSize, const TooltipSettings& settings,
                    const QRectF& bounds) {
  const QSizeF size(contentSize.width() + settings.padding.left() + settings.padding.right(),
                    contentSize.height() + settings.padding.top() + settings.padding.bottom());
  QRectF box(anchor.x() - size.width() / 2, anchor.y() - settings.gap - size.height(), size.width(),
             size.height());
  // Inside horizontally, then vertically; a box larger than the chart keeps its
  // top-left corner inside.
  if (box.right() > bounds.right()) {
    box.moveRight(bounds.right());
  }
  if (box.left() < bounds.left()) {
    box.moveLeft(bounds.left());
  }
  if (box.bottom() > bounds.bottom()) {
    box.moveBottom(bounds.bottom());
  }
  if (box.top() < bounds.top()) {
    box.moveTop(bounds.top());
  }
  return box;
}

} // namespace components::charts
