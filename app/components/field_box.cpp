/*
 * Paints the fill and the rounded outline that form inputs share, with an optional stretch of the
 * outline clipped away. The painter's state is saved and restored, so callers keep their own pen,
 * brush and clip.
 */
#include "components/field_box.h"

#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QPainter>
#include <QPainterPath>

namespace components {
namespace {

constexpr qreal kBorderWidth = 1;
constexpr qreal kRadius = theme::metrics::kControlRadius;

} // namespace

void paintFieldBox(QPainter& painter, const QRectF& box, bool focused, const QRectF& gap) {
  const theme::Palette& colors = theme::AppTheme::current().colors;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme::color(colors.inputFill));
  painter.drawRoundedRect(box, kRadius, kRadius);

  if (!gap.isEmpty()) {
    QPainterPath open;
    // The clip covers the box grown by a pixel on each side, so the outline's antialiased edge
    // survives, minus the gap. Only the outline is cut, because the fill is drawn before the clip
    // is set.
    open.addRect(box.adjusted(-1, -1, 1, 1));
    QPainterPath cut;
    cut.addRect(gap);
    painter.setClipPath(open.subtracted(cut));
  }
  painter.setPen(QPen(theme::color(focused ? colors.accent : colors.border), kBorderWidth));
  painter.setBrush(Qt::NoBrush);
  // Centred on the half pixel, so the 1-px line covers exactly the box's edge pixels.
  const qreal half = kBorderWidth / 2;
  // Shrinking the radius by the same half pixel keeps the outline's curve concentric with the
  // fill's.
  painter.drawRoundedRect(box.adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
  painter.restore();
}

} // namespace components
