/*
 * A stacked bar chart on the AxisChart base. setData flattens every segment value, bar by bar and
 * bottom up, into one list for setTarget. layout later walks the bars in the same order to put the
 * animated numbers back into each segment, then hands the stacks to layoutBars. Painting clips
 * each bar to its rounded outline, fills its parts, and draws the bottom labels, shortened to the
 * room between neighbours, followed by any subclass overlay. Hover tooltips come from the bar
 * nearest the pointer.
 */
#include "components/charts/bar_chart.h"

#include "components/charts/chart_paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace components::charts {
namespace {

constexpr double kLabelGap = 4; // between two neighbouring bottom labels

} // namespace

BarChart::BarChart(BarChartStyle style, QWidget* parent)
    : AxisChart(style.frame, style.emptyText, monitorBarTooltip(), parent),
      style_(std::move(style)) {}

void BarChart::setData(BarChartData chartData) {
  // Equal data returns early only while the chart is not showing its empty text. Equal data while
  // empty, such as a first call with a default BarChartData, still reaches setTarget, which marks
  // the chart as having data.
  if (chartData == data_ && !isEmpty()) {
    return;
  }
  data_ = std::move(chartData);
  std::vector<double> values;
  for (const BarData& bar : data_.bars) {
    for (const BarSegment& segment : bar.segments) {
      values.push_back(segment.value);
    }
  }
  setTarget(std::move(values), data_.range.max, data_.empty);
}

std::vector<BarLayout> BarChart::layout(const FrameGeometry& frame) const {
  // The data's shape with the numbers of the current point of the run.
  std::vector<std::vector<BarSegment>> stacks;
  stacks.reserve(data_.bars.size());
  std::size_t next = 0;
  for (const BarData& bar : data_.bars) {
    std::vector<BarSegment> stack = bar.segments;
    for (BarSegment& segment : stack) {
      // Where the shown list has no entry for this segment, the segment keeps its own value.
      segment.value = next < shownValues().size() ? shownValues()[next] : segment.value;
      ++next;
    }
    stacks.push_back(std::move(stack));
  }
  return layoutBars(frame, stacks, style_.barWidth);
}

std::vector<BarLayout> BarChart::bars() const {
  return layout(frame());
}

std::vector<QString> BarChart::shownLabels() const {
  return labelsFor(bars());
}

std::vector<QString> BarChart::labelsFor(const std::vector<BarLayout>& layouts) const {
  std::vector<double> centres;
  std::vector<bool> labelled;
  for (std::size_t i = 0; i < layouts.size() && i < data_.bars.size(); ++i) {
    centres.push_back(layouts[i].centreX);
    labelled.push_back(!data_.bars[i].label.isEmpty());
  }
  const std::vector<double> room = labelRoom(centres, labelled, kLabelGap);
  const QFontMetricsF metrics(axisLabelFont(style_.labelSize));
  std::vector<QString> labels;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const QString& label = data_.bars[i].label;
    // Infinite room means no labelled neighbour on either side, so the label is never shortened.
    // Unlabelled bars get room 0 with an empty label, which passes unchanged.
    labels.push_back(std::isinf(room[i]) || metrics.horizontalAdvance(label) <= room[i]
                         ? label
                         : metrics.elidedText(label, Qt::ElideRight, room[i]));
  }
  return labels;
}

void BarChart::paintPlot(QPainter& painter, const FrameGeometry& frame) const {
  const std::vector<BarLayout> layouts = layout(frame);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const BarLayout& bar : layouts) {
    // The parts fill the bar's outline, so only the top part shows the rounding.
    PainterSave saved(painter);
    painter.setClipPath(roundedTopRect(bar.whole, style_.radius));
    for (const BarRect& part : bar.segments) {
      painter.fillRect(part.rect, theme::color(part.color));
    }
  }
  const QFont font = axisLabelFont(style_.labelSize);
  const std::vector<QString> labels = labelsFor(layouts);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!labels[i].isEmpty()) {
      drawCentredText(painter, layouts[i].centreX, frame.plot.bottom() + style_.labelGap, labels[i],
                      font, theme::color(style_.labelColor));
    }
  }
  paintOverlay(painter, frame, layouts);
}

void BarChart::paintOverlay(QPainter& /*painter*/, const FrameGeometry& /*frame*/,
                            const std::vector<BarLayout>& /*bars*/) const {}

std::optional<AxisChart::Tip> BarChart::tipAt(QPointF point, const FrameGeometry& frame) const {
  const std::vector<BarLayout> layouts = layout(frame);
  // Among bars whose outline contains the point, hitBar picks the one whose centre is nearest in
  // x. The tooltip anchors on that bar's top centre at its current animated height.
  const auto index = hitBar(layouts, point);
  if (!index || static_cast<std::size_t>(*index) >= data_.bars.size()) {
    return std::nullopt;
  }
  const BarLayout& bar = layouts[static_cast<std::size_t>(*index)];
  return Tip{QPointF(bar.centreX, bar.whole.top()),
             data_.bars[static_cast<std::size_t>(*index)].tooltip};
}

} // namespace components::charts
