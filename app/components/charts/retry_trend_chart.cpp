/*
 * Draws daily retries and tasks as two smoothed, filled curves on an AxisChart frame, with thinned
 * day labels below and an optional dashed "now" line. setPoints packs both series into one flat
 * value list, retries first, and gives it to the base class as its target. pointsOf reads back the
 * values currently shown, at offset series × count. paintPlot and tipAt both rebuild points from
 * the frame they are given, so hit testing matches what was painted.
 */
#include "components/charts/retry_trend_chart.h"

#include "components/charts/chart_paint.h"
#include "components/charts/line_geometry.h"
#include "models/dashboard.h"
#include "theme/app_fonts.h"
#include "theme/colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace components::charts {
namespace {

constexpr double kLineWidth = 2.5;
constexpr double kBottomLabelSize = 9;
constexpr double kBottomLabelGap = 6;
constexpr NowMarkerStyle kNowMarker{.dash = 4, .width = 1.5};

struct Series {
  const char* name;
  QRgb line;
  QRgb fill;
};

// Drawn in this order: tasks on top.
constexpr Series kSeries[] = {
    {"Retries", theme::chart::kAmber, theme::chart::kRetryFill},
    {"Tasks", theme::chart::kCyan, theme::chart::kTasksFill},
};

FrameStyle trendFrameStyle() {
  FrameStyle style;
  style.reservedLeft = 36;
  style.reservedBottom = 28;
  // The top reserve adds room for the now marker's label above the plot.
  style.reservedTop = kFrameTopPadding + nowLabelReserve();
  return style;
}

} // namespace

RetryTrendChart::RetryTrendChart(QWidget* parent)
    : AxisChart(trendFrameStyle(), QStringLiteral("No trend data"), monitorLineTooltip(), parent) {
  setPoints({});
}

void RetryTrendChart::setPoints(const std::vector<models::RetryTrendPoint>& points) {
  std::vector<Day> days;
  double largest = 0;
  for (const models::RetryTrendPoint& point : points) {
    days.push_back(
        {point.day, static_cast<double>(point.retries), static_cast<double>(point.tasks)});
    // largest spans both series, so one vertical range fits both curves.
    largest = std::max({largest, days.back().retries, days.back().tasks});
  }
  // Identical days are skipped only while the chart is not empty. An empty chart always has its
  // target set again.
  if (days == days_ && !isEmpty()) {
    return; // the same days again: nothing to draw anew
  }
  days_ = std::move(days);
  // For three days the values are laid out as [r0, r1, r2, t0, t1, t2], which matches the series ×
  // count offset in pointsOf.
  std::vector<double> values;
  for (const Day& day : days_) {
    values.push_back(day.retries);
  }
  for (const Day& day : days_) {
    values.push_back(day.tasks);
  }
  // The third argument marks the target as empty when there are no days.
  setTarget(std::move(values), verticalRange(largest).max, days_.empty());
}

void RetryTrendChart::setNowX(std::optional<double> nowX) {
  if (nowX == nowX_) {
    return;
  }
  nowX_ = nowX;
  update();
}

bool RetryTrendChart::nowMarkerShown() const {
  // With 5 days, nowX must lie in 0..4: 4.5 or −0.1 hides the line, and so does an empty chart.
  return !isEmpty() && nowX_ && *nowX_ >= 0 && *nowX_ <= static_cast<double>(days_.size()) - 1;
}

std::vector<QPointF> RetryTrendChart::pointsOf(int series, const FrameGeometry& frame) const {
  const int count = static_cast<int>(days_.size());
  std::vector<QPointF> points;
  for (int i = 0; i < count; ++i) {
    // A shown list shorter than the days gives 0 for the missing values instead of reading past
    // its end.
    const std::size_t at = static_cast<std::size_t>(series * count + i);
    const double value = at < shownValues().size() ? shownValues()[at] : 0.0;
    points.emplace_back(xForPosition(frame.plot, count, i), frame.yFor(value));
  }
  return points;
}

std::vector<QPointF> RetryTrendChart::seriesPoints(int series) const {
  return pointsOf(series, frame());
}

std::vector<std::pair<double, QString>> RetryTrendChart::bottomLabels() const {
  std::vector<std::pair<double, QString>> labels;
  for (const double position : trendLabelPositions(static_cast<int>(days_.size()))) {
    // A fractional position is truncated, so its label shows the day at the index below it.
    const auto index = static_cast<std::size_t>(position);
    labels.emplace_back(position,
                        index < days_.size() ? shortDayLabel(days_[index].day) : QString());
  }
  return labels;
}

void RetryTrendChart::paintPlot(QPainter& painter, const FrameGeometry& frame) const {
  painter.setRenderHint(QPainter::Antialiasing);
  // Retries are drawn first and tasks second, so tasks lie on top. Each series fills its area
  // before stroking its line.
  for (int series = 0; series < 2; ++series) {
    const std::vector<QPointF> points = pointsOf(series, frame);
    painter.fillPath(areaBelow(points, frame.plot.bottom()), theme::color(kSeries[series].fill));
    QPen pen(theme::color(kSeries[series].line), kLineWidth);
    // A flat cap keeps the thick line from reaching past the first and last points.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curvePath(points));
  }
  // Labels that would run into their right-hand neighbour give way to it.
  const QFont font = theme::AppFonts::sans(kBottomLabelSize);
  const QFontMetricsF metrics(font);
  const int count = static_cast<int>(days_.size());
  const auto labels = bottomLabels();
  std::vector<QRectF> boxes;
  for (const auto& [position, text] : labels) {
    const double width = metrics.horizontalAdvance(text);
    boxes.emplace_back(xForPosition(frame.plot, count, position) - width / 2,
                       frame.plot.bottom() + kBottomLabelGap, width, metrics.height());
  }
  // kept holds one flag per box, in the same order as labels.
  const std::vector<bool> kept = keepApart(boxes);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (kept[i]) {
      drawCentredText(painter, boxes[i].center().x(), boxes[i].top(), labels[i].second, font,
                      theme::color(theme::chart::kSlate));
    }
  }
  if (nowMarkerShown()) {
    drawNowMarker(painter, frame, xForPosition(frame.plot, count, *nowX_), kNowMarker);
  }
}

std::optional<AxisChart::Tip> RetryTrendChart::tipAt(QPointF point,
                                                     const FrameGeometry& frame) const {
  QStringList entries;
  std::optional<double> highest;
  double anchorX = 0;
  for (int series = 0; series < 2; ++series) {
    const std::vector<QPointF> points = pointsOf(series, frame);
    std::vector<double> xs;
    for (const QPointF& p : points) {
      xs.push_back(p.x());
    }
    // Only a point within kLineTouchDistance pixels horizontally counts for each series.
    const auto index = nearestPoint(xs, point.x());
    if (!index || static_cast<std::size_t>(*index) >= days_.size()) {
      continue;
    }
    const Day& day = days_[static_cast<std::size_t>(*index)];
    const double value = series == 0 ? day.retries : day.tasks;
    // The count is truncated for display, so 12.0 shows as "12", followed by the day on its own
    // line.
    entries << QString::fromLatin1(kSeries[series].name) + QStringLiteral(": ") +
                   QString::number(static_cast<long long>(std::trunc(value))) + QLatin1Char('\n') +
                   day.day;
    const QPointF& touched = points[static_cast<std::size_t>(*index)];
    // A smaller y is higher on screen, so the tip anchors at the higher of the points touched.
    if (!highest || touched.y() < *highest) {
      highest = touched.y();
      anchorX = touched.x();
    }
  }
  // If neither series has a point within reach, there is no tip.
  if (entries.isEmpty()) {
    return std::nullopt;
  }
  return Tip{QPointF(anchorX, *highest), entries.join(QLatin1Char('\n'))};
}

} // namespace components::charts
