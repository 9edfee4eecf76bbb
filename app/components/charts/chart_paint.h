#pragma once

#include "components/charts/axis_frame.h"
#include "components/charts/chart_utils.h"

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Drawing helpers the charts share; they draw what the geometry computed.
namespace components::charts {

// Saves the painter's state and restores it when it goes out of scope.
class PainterSave final {
public:
  explicit PainterSave(QPainter& painter) : painter_(painter) { painter_.save(); }
  ~PainterSave() { painter_.restore(); }
  PainterSave(const PainterSave&) = delete;
  PainterSave& operator=(const PainterSave&) = delete;

private:
  QPainter& painter_;
};

[[nodiscard]] QFont axisLabelFont(qreal size = kAxisLabelSize);
// The height of one line of the axis labels.
[[nodiscard]] double axisLabelHeight();

// The size of a tooltip's text in the tooltip style, each line wrapped at `maxWidth`.
[[nodiscard]] QSizeF tooltipContentSize(const QString& text, double maxWidth);
// The box with its border and the text lines centred in it.
void drawTooltip(QPainter& painter, const QRectF& box, const QString& text,
                 const TooltipSettings& settings);

// The centred slate text that stands in for a chart without data.
void drawEmptyText(QPainter& painter, const QRectF& bounds, const QString& text);

// The frame's grid lines and left labels.
void drawFrame(QPainter& painter, const FrameGeometry& frame);

// Text centred on `centreX`, its top at `top`.
void drawCentredText(QPainter& painter, double centreX, double top, const QString& text,
                     const QFont& font, const QColor& color);

// The dashed vertical "now" line over the plot with its label above it.
struct NowMarkerStyle {
  double dash = 4;
  double width = 1.5;
};
void drawNowMarker(QPainter& painter, const FrameGeometry& frame, double x,
                   const NowMarkerStyle& style);

// Room above the plot that the "now" label needs.
[[nodiscard]] double nowLabelReserve();

} // namespace components::charts
