/*
 * Paints one legend entry as a coloured rounded shape followed by its label, and sizes itself to
 * fit both. The Look sets the corner radius and the label's font size. kDot's radius is half of
 * kDotSize, so it draws a circle; kSquare draws a square with slightly rounded corners.
 */
#include "components/charts/legend_dot.h"

#include "theme/app_fonts.h"
#include "theme/colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace components::charts {

LegendDot::LegendDot(const QColor& color, QString label, QWidget* parent, Look look)
    : QWidget(parent), color_(color), label_(std::move(label)), look_(look) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LegendDot::sizeHint() const {
  const QFontMetricsF metrics(labelFont());
  // The width is the dot, the gap and the label's advance rounded up; the height is the taller of
  // the dot and the text. For example, a label 40.2 pixels wide gives 10 + 6 + 41 = 57.
  return {kDotSize + kGap + static_cast<int>(std::ceil(metrics.horizontalAdvance(label_))),
          std::max(kDotSize, static_cast<int>(std::ceil(metrics.height())))};
}

void LegendDot::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  // The shape is centred vertically: in a widget 16 pixels tall it spans y 3 to 13.
  painter.drawRoundedRect(QRectF(0, (height() - kDotSize) / 2.0, kDotSize, kDotSize),
                          look_.cornerRadius, look_.cornerRadius);
  painter.setFont(labelFont());
  painter.setPen(theme::color(theme::chart::kSlate));
  painter.drawText(QRectF(kDotSize + kGap, 0, width() - kDotSize - kGap, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, label_);
}

QFont LegendDot::labelFont() const {
  return theme::AppFonts::sans(look_.labelSize);
}

} // namespace components::charts
