/*
 * Draws the shared chart pieces from geometry computed elsewhere: grid lines and left labels,
 * tooltip boxes with wrapped text, empty-state text, centred labels and the dashed "now" marker.
 * Each drawing function saves the painter through PainterSave, so the caller's pen, brush, font
 * and hints come back unchanged. tooltipContentSize and drawTooltip wrap each line with the same
 * font, flags and line height, so a box sized by the first fits the text the second draws when its
 * content width equals the same maxWidth. nowLabelReserve and drawNowMarker use the same font and
 * spacing for the label above the plot.
 */
#include "components/charts/chart_paint.h"

#include "theme/app_fonts.h"
#include "theme/colors.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace components::charts {
namespace {

// Shared by measuring and drawing, so that both wrap a line at the same places.
constexpr int kTooltipFlags = Qt::AlignHCenter | Qt::TextWordWrap;
constexpr double kNowLabelSize = 8;
constexpr double kNowLabelSpacing = 6;
constexpr double kNowLineOpacity = 0.6;
constexpr double kNowLabelOpacity = 0.8;
constexpr double kWideBox = 400; // wider than any label, so centred text never wraps

QFont tooltipFont() {
  return chartTooltipTextStyle().font();
}

// The height of one tooltip row: size times the line-height factor, 11 × 1.35 = 14.85 with the
// tooltip style, which can be taller than the font's own line spacing.
double tooltipLineHeight() {
  const theme::TextStyle style = chartTooltipTextStyle();
  return style.size * style.lineHeight;
}

// The number of lines a logical line wraps into at the width.
int wrappedLines(const QFontMetricsF& metrics, const QString& line, double maxWidth) {
  // The measuring box is practically unbounded in height, and wrap-anywhere breaks even one word
  // wider than maxWidth; the row count is that height over the line spacing, rounded, and at least
  // 1, so an empty line still takes a row.
  const QRectF bounds =
      metrics.boundingRect(QRectF(0, 0, maxWidth, 1e6), kTooltipFlags | Qt::TextWrapAnywhere, line);
  return std::max(1, static_cast<int>(std::lround(bounds.height() / metrics.lineSpacing())));
}

} // namespace

QFont axisLabelFont(qreal size) {
  return theme::AppFonts::sans(size);
}

double axisLabelHeight() {
  return QFontMetricsF(axisLabelFont()).height();
}

// The width is the widest line's advance capped at maxWidth and rounded up; the height is the
// total of wrapped rows times the row height, so "Bash\n42" gives 2 × 14.85 = 29.7.
QSizeF tooltipContentSize(const QString& text, double maxWidth) {
  const QFontMetricsF metrics(tooltipFont());
  double width = 0;
  int lines = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    width = std::max(width, std::min(maxWidth, metrics.horizontalAdvance(line)));
    lines += wrappedLines(metrics, line, maxWidth);
  }
  return {std::ceil(width), lines * tooltipLineHeight()};
}

void drawTooltip(QPainter& painter, const QRectF& box, const QString& text,
                 const TooltipSettings& settings) {
  PainterSave saved(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme::color(settings.border), settings.borderWidth));
  painter.setBrush(theme::color(settings.background));
  // A stroke straddles its path, so insetting by half the border width keeps the whole border
  // inside `box`.
  const double inset = settings.borderWidth / 2;
  painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), settings.radius,
                          settings.radius);

  const theme::TextStyle style = chartTooltipTextStyle();
  painter.setFont(style.font());
  painter.setPen(theme::color(style.color));
  const QFontMetricsF metrics(painter.font());
  const double lineHeight = tooltipLineHeight();
  const QRectF content = box.marginsRemoved(QMarginsF(settings.padding));
  double top = content.top();
  // Each logical line gets a rectangle as tall as its wrapped rows, and `top` moves down by that
  // much, the same total that tooltipContentSize reports.
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const int lines = wrappedLines(metrics, line, content.width());
    // Each line sits in the middle of its taller line box.
    const double leading = (lineHeight - metrics.lineSpacing()) / 2;
    painter.drawText(QRectF(content.left(), top + leading, content.width(), lines * lineHeight),
                     kTooltipFlags | Qt::TextWrapAnywhere | Qt::AlignTop, line);
    top += lines * lineHeight;
  }
}

void drawEmptyText(QPainter& painter, const QRectF& bounds, const QString& text) {
  PainterSave saved(painter);
  painter.setFont(theme::AppFonts::sans(13));
  painter.setPen(theme::color(theme::chart::kSlate));
  painter.drawText(bounds, Qt::AlignCenter, text);
}

void drawFrame(QPainter& painter, const FrameGeometry& frame) {
  PainterSave saved(painter);
  painter.setPen(QPen(theme::color(theme::chart::kGrid), 1));
  for (const double y : frame.gridYs) {
    // Centred on a pixel row, so the 1-pixel line stays crisp.
    const double row = std::floor(y) + 0.5;
    painter.drawLine(QPointF(frame.plot.left(), row), QPointF(frame.plot.right(), row));
  }
  painter.setFont(axisLabelFont());
  painter.setPen(theme::color(theme::chart::kSlate));
  for (const AxisText& label : frame.leftLabels) {
    // The box is as wide as the text; never cut a label that overruns it.
    painter.drawText(label.box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, label.text);
  }
}

// The wide square box is centred on centreX, so AlignHCenter puts the text's middle at that x, and
// its top edge is the text's top.
void drawCentredText(QPainter& painter, double centreX, double top, const QString& text,
                     const QFont& font, const QColor& color) {
  PainterSave saved(painter);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(QRectF(centreX - kWideBox / 2, top, kWideBox, kWideBox),
                   Qt::AlignHCenter | Qt::AlignTop, text);
}

void drawNowMarker(QPainter& painter, const FrameGeometry& frame, double x,
                   const NowMarkerStyle& style) {
  PainterSave saved(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(theme::withOpacity(theme::chart::kCyan, kNowLineOpacity), style.width);
  pen.setCapStyle(Qt::FlatCap);
  // The pattern is in units of the pen's width.
  pen.setDashPattern({style.dash / style.width, style.dash / style.width});
  painter.setPen(pen);
  painter.drawLine(QPointF(x, frame.plot.top()), QPointF(x, frame.plot.bottom()));

  // The label's bottom sits kNowLabelSpacing above the plot's top, inside the room nowLabelReserve
  // measures with the same 8-point font.
  const QFont font = theme::AppFonts::sans(kNowLabelSize);
  const double height = QFontMetricsF(font).height();
  drawCentredText(painter, x, frame.plot.top() - kNowLabelSpacing - height, QStringLiteral("now"),
                  font, theme::withOpacity(theme::chart::kCyan, kNowLabelOpacity));
}

// The same label height plus spacing that drawNowMarker subtracts from the plot's top, so
// reserving this much above the plot gives the label exactly its room.
double nowLabelReserve() {
  return QFontMetricsF(theme::AppFonts::sans(kNowLabelSize)).height() + kNowLabelSpacing;
}

} // namespace components::charts
