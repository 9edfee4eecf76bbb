/*
 * Shows a task session as a waterfall: stat chips, a framed scrolling area with one painted row
 * per segment, fixed time labels under it, and a legend of event types. SessionWaterfallChart owns
 * the segment vector. WaterfallBody keeps a reference to it and builds a WaterfallGeometry on
 * demand from that vector and its own width. WaterfallPainter and TimeAxisLabels call back for
 * that geometry each time they paint. setEvents replaces segments only when they differ, and
 * showSegments then refreshes chips, legend and heights. Tapping a row opens a SegmentDetailPopup.
 */
#include "components/charts/session_waterfall_chart.h"

#include "components/captioned_value.h"
#include "components/charts/chart_utils.h"
#include "components/charts/legend_dot.h"
#include "components/charts/segment_detail_popup.h"
#include "components/flow_layout.h"
#include "components/scroll_area.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"
#include "theme/keyboard_focus.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace components::charts {
namespace {

using Geometry = WaterfallGeometry;

constexpr int kStatGap = 24;
constexpr int kSectionGap = 10;
constexpr int kLegendGap = 12;
constexpr int kLegendLineGap = 6;
constexpr int kFrameRadius = 6;
constexpr int kFrameBorder = 1;
constexpr int kTimeLabelsHeight = 16;
constexpr qreal kTimeLabelShift = 28; // a label starts this far left of its tick
constexpr qreal kBarRadius = 3;
constexpr qreal kBarOpacity = 0.75;
constexpr qreal kDiamondHalfWidth = 4.8;
constexpr qreal kDiamondHalfHeight = 8;
constexpr qreal kRetryOutline = 2;
constexpr qreal kRetryTintOpacity = 0.15;
constexpr qreal kRetryTintRadius = 2;
constexpr qreal kDurationTextMinBar = 40;
constexpr qreal kTextBoxWidth = 110;
constexpr qreal kRowLabelLeft = 4;
constexpr qreal kRowLabelTop = 7;
constexpr qreal kHairline = 0.5;
constexpr qreal kSeparatorOpacity = 0.4;
constexpr qreal kAxisOpacity = 0.5;
constexpr qreal kTickLength = 4;

// How a key scrolls the rows, if it does.
std::optional<QAbstractSlider::SliderAction> scrollActionFor(const QKeyEvent* event) {
  // The keypad modifier is ignored so keypad arrows also scroll. Any other modifier, such as Shift
  // or Ctrl, leaves the key unhandled.
  if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    return std::nullopt;
  }
  switch (event->key()) {
  case Qt::Key_Up:
    return QAbstractSlider::SliderSingleStepSub;
  case Qt::Key_Down:
    return QAbstractSlider::SliderSingleStepAdd;
  case Qt::Key_PageUp:
    return QAbstractSlider::SliderPageStepSub;
  case Qt::Key_PageDown:
    return QAbstractSlider::SliderPageStepAdd;
  case Qt::Key_Home:
    return QAbstractSlider::SliderToMinimum;
  case Qt::Key_End:
    return QAbstractSlider::SliderToMaximum;
  default:
    return std::nullopt;
  }
}

// Paints the rows: background, grid, separators, bars, labels, axis.
class WaterfallPainter final : public QWidget {
public:
  using GeometryOf = std::function<Geometry()>;
  using TapHandler = std::function<void(QPointF surfacePos, QPoint windowPos)>;

  // `frame` is the rounded frame around the scroll area; the rows are clipped
  // to its corners.
  WaterfallPainter(GeometryOf geometry, TapHandler onTap, const QWidget* frame)
      : geometry_(std::move(geometry)), onTap_(std::move(onTap)), frame_(frame) {}

protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The surface position is used for hit testing; the window position places the popup.
    onTap_(event->position(), mapTo(window(), event->position().toPoint()));
  }

  void paintEvent(QPaintEvent* event) override;

private:
  void paintBars(QPainter& painter, const Geometry& g, std::size_t first, std::size_t last) const;

  GeometryOf geometry_;
  TapHandler onTap_;
  const QWidget* frame_;
};

void WaterfallPainter::paintEvent(QPaintEvent* event) {
  // The geometry is fetched on every paint, so it always reflects the current segments and width.
  const Geometry g = geometry_();
  const std::size_t n = g.rows();
  if (n == 0) {
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  // The frame's origin is mapped into this scrolled widget, so the clip follows the frame rather
  // than the content.
  const QRectF inner(mapFrom(frame_, QPoint(0, 0)), QSizeF(frame_->size()));
  // Both the rectangle and the radius shrink by the border, so the rows never paint over the
  // frame's line.
  clip.addRoundedRect(inner.adjusted(kFrameBorder, kFrameBorder, -kFrameBorder, -kFrameBorder),
                      kFrameRadius - kFrameBorder, kFrameRadius - kFrameBorder);
  painter.setClipPath(clip);
  const qreal bottom = g.rowsBottom();
  const qreal right = Geometry::kLabelWidth + g.chartWidth();

  painter.fillRect(QRectF(0, 0, width(), bottom), theme::color(theme::chart::kPlotCanvas));

  painter.setPen(QPen(theme::color(theme::chart::kGrid), kHairline));
  for (int tick = 0; tick <= g.tickCount(); ++tick) {
    painter.drawLine(QPointF(g.tickX(tick), 0), QPointF(g.tickX(tick), bottom));
  }

  // Only the rows in the exposed part: a long session has thousands.
  const QRect exposed = event->rect();
  // For a row height of 20, an exposed area from y 100 to 199 gives rows 4 up to, but not
  // including, min(n, 10).
  const std::size_t first =
      static_cast<std::size_t>(std::max(0, exposed.top() / Geometry::kRowHeight));
  const std::size_t last =
      std::min(n, static_cast<std::size_t>(exposed.bottom() / Geometry::kRowHeight) + 1);

  painter.setPen(QPen(theme::withOpacity(0xFFFFFFFF, kSeparatorOpacity), kHairline));
  // Starting at row 1 means no separator is drawn above the first row; lines fall only between
  // rows.
  for (std::size_t row = std::max<std::size_t>(first, 1); row < last; ++row) {
    const qreal y = static_cast<qreal>(row) * Geometry::kRowHeight;
    painter.drawLine(QPointF(Geometry::kLabelWidth, y), QPointF(right, y));
  }

  // Bars come after the grid and separators so they cover them. The axis is drawn last, on top.
  paintBars(painter, g, first, last);

  const QPen axis(theme::withOpacity(theme::chart::kSlate, kAxisOpacity), 1);
  painter.setPen(axis);
  painter.drawLine(QPointF(Geometry::kLabelWidth, bottom), QPointF(right, bottom));
  for (int tick = 0; tick <= g.tickCount(); ++tick) {
    painter.drawLine(QPointF(g.tickX(tick), bottom), QPointF(g.tickX(tick), bottom + kTickLength));
  }
}

void WaterfallPainter::paintBars(QPainter& painter, const Geometry& g, std::size_t first,
                                 std::size_t last) const {
  const auto& segments = g.segments();
  const QFont durationFont = theme::AppFonts::systemMono(9);
  const QFont labelFont = theme::AppFonts::systemMono(10);
  const QColor red = theme::color(theme::chart::kRed);
  for (std::size_t row = first; row < last; ++row) {
    const SessionSegment& segment = segments[row];
    const QColor colour = theme::color(eventTypeColor(segment.eventType, segment.isRetry));
    const QRectF bar = g.barRect(row);
    const qreal centre = bar.center().y();

    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::withOpacity(colour.rgba(), kBarOpacity));
    painter.drawRoundedRect(bar, kBarRadius, kBarRadius);
    if (segment.isRetry) {
      const qreal x0 = bar.left();
      // The diamond is centred on the bar's left edge, 9.6 pixels wide and 16 pixels tall.
      const QPointF diamond[] = {{x0, centre - kDiamondHalfHeight},
                                 {x0 + kDiamondHalfWidth, centre},
                                 {x0, centre + kDiamondHalfHeight},
                                 {x0 - kDiamondHalfWidth, centre}};
      painter.setBrush(red);
      painter.drawPolygon(diamond, 4);
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(red, kRetryOutline));
      painter.drawRoundedRect(bar, kBarRadius, kBarRadius);
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme::withOpacity(theme::chart::kRed, kRetryTintOpacity));
      // The tint is inset by 1 pixel. Its width is clamped at 0 for bars narrower than 2 pixels.
      painter.drawRoundedRect(QRectF(x0 + 1, bar.top() + 1, std::max<qreal>(bar.width() - 2, 0),
                                     Geometry::kBarHeight - 2),
                              kRetryTintRadius, kRetryTintRadius);
    }
    // The duration is written only inside bars wider than 40 pixels, in the canvas colour so it
    // stands out from the bar.
    if (bar.width() > kDurationTextMinBar) {
      painter.setFont(durationFont);
      painter.setPen(theme::color(theme::chart::kPlotCanvas));
      painter.drawText(QRectF(bar.left() + 4, bar.top() + 2, kTextBoxWidth, Geometry::kRowHeight),
                       Qt::AlignLeft | Qt::AlignTop, formatDurationMs(segment.durationMs));
    }
    painter.setFont(labelFont);
    painter.setPen(colour);
    // The row label sits in the label column at the left of its row, in the row's colour.
    painter.drawText(QRectF(kRowLabelLeft,
                            static_cast<qreal>(row) * Geometry::kRowHeight + kRowLabelTop,
                            kTextBoxWidth, Geometry::kRowHeight),
                     Qt::AlignLeft | Qt::AlignTop, Geometry::rowLabel(segment.eventType));
  }
}

// The clock times under the ticks; they stay put while the rows scroll.
class TimeAxisLabels final : public QWidget {
public:
  explicit TimeAxisLabels(std::function<Geometry()> geometry) : geometry_(std::move(geometry)) {
    setFixedHeight(kTimeLabelsHeight);
  }

  [[nodiscard]] QStringList texts() const {
    const Geometry g = geometry_();
    QStringList labels;
    // An empty chart has no ticks to label.
    if (g.rows() == 0) {
      return labels;
    }
    for (int tick = 0; tick <= g.tickCount(); ++tick) {
      labels << SegmentDetailPopup::clockTime(g.tickInstant(tick));
    }
    return labels;
  }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    const Geometry g = geometry_();
    const QStringList labels = texts();
    QPainter painter(this);
    const QFont font = theme::AppFonts::systemMono(9);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(theme::color(theme::chart::kSlate));
    for (int tick = 0; tick < labels.size(); ++tick) {
      const qreal textWidth = metrics.horizontalAdvance(labels[tick]);
      // The last label would run past the frame: it moves left to fit.
      const qreal left =
          std::clamp(g.tickX(tick) - kTimeLabelShift, 0.0, std::max(0.0, width() - textWidth));
      painter.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       labels[tick]);
    }
  }

private:
  std::function<Geometry()> geometry_;
};

} // namespace

// The framed rows: a scroll area of at most 480 over the painted rows, and the
// time labels under it. It keeps the scroll position while the chart lives.
// While the rows overflow, the frame is a stop for the keyboard (its ring
// follows the frame), and the arrow keys, Page Up, Page Down, Home and End
// scroll the rows.
class SessionWaterfallChart::WaterfallBody final : public QWidget {
public:
  // segments_ refers to the owning chart's vector, which must outlive this body. The painter and
  // labels call back into this body for geometry.
  explicit WaterfallBody(const std::vector<SessionSegment>& segments)
      : segments_(segments),
        painter_(new WaterfallPainter(
            [this] { return geometry(); },
            [this](QPointF at, QPoint windowPos) { handleTap(at, windowPos); }, this)),
        // The bar shows whenever the rows overflow (a handle filling an
        // unscrollable track would only look like a stray bar).
        area_(transparentScrollArea(painter_, Qt::Vertical)),
        labels_(new TimeAxisLabels([this] { return geometry(); })) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kFrameBorder, kFrameBorder, kFrameBorder, kFrameBorder);
    column->setSpacing(0);
    column->addWidget(area_);
    column->addWidget(labels_);
    // The scroll area never takes focus, so keys reach the body's keyPressEvent.
    area_->setFocusPolicy(Qt::NoFocus);
    // One arrow step scrolls exactly one row.
    area_->verticalScrollBar()->setSingleStep(Geometry::kRowHeight);
    setProperty(theme::KeyboardFocus::kRadiusProperty, kFrameRadius);
    setFocusPolicy(Qt::NoFocus);
  }

  // The segments changed: new heights, a new painting.
  void refresh() {
    const Geometry g = geometry();
    // The painter is as tall as all its rows, while the area is capped at the box height. Focus is
    // allowed only when the content overflows that box.
    painter_->setFixedHeight(g.contentHeight());
    area_->setFixedHeight(g.boxHeight());
    setFocusPolicy(g.contentHeight() > g.boxHeight() ? Qt::StrongFocus : Qt::NoFocus);
    painter_->update();
    labels_->update();
  }

  [[nodiscard]] Geometry geometry() const {
    // contentsRect excludes the 1-pixel border margins set in the constructor.
    return {segments_, static_cast<qreal>(contentsRect().width())};
  }

  [[nodiscard]] QWidget* surface() const { return painter_; }
  [[nodiscard]] QScrollArea* area() const { return area_; }
  [[nodiscard]] QStringList timeLabels() const { return labels_->texts(); }

protected:
  void keyPressEvent(QKeyEvent* event) override {
    const auto action = scrollActionFor(event);
    if (!action) {
      QWidget::keyPressEvent(event);
      return;
    }
    // Triggering the scroll bar's action scrolls the area along with it.
    area_->verticalScrollBar()->triggerAction(*action);
  }

  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color(theme::chart::kGrid), kFrameBorder));
    painter.setBrush(Qt::NoBrush);
    // A half-pixel inset keeps the 1-pixel stroke inside the widget's rectangle.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFrameRadius,
                            kFrameRadius);
  }

private:
  void handleTap(QPointF at, QPoint windowPos) {
    const Geometry g = geometry();
    if (const auto row = g.segmentAt(at)) {
      // Taps that hit no segment do nothing.
      SegmentDetailPopup::showOver(window(), windowPos, segments_[*row]);
    }
  }

  const std::vector<SessionSegment>& segments_;
  WaterfallPainter* painter_;
  QScrollArea* area_;
  TimeAxisLabels* labels_;
};

SessionWaterfallChart::SessionWaterfallChart(QWidget* parent)
    : QWidget(parent), emptyText_(new QLabel(QStringLiteral("No timed events"))),
      content_(new QWidget), body_(new WaterfallBody(segments_)),
      legend_(new FlowLayout(kLegendGap, kLegendLineGap)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  emptyText_->setAlignment(Qt::AlignCenter);
  theme::AppTheme::setTextLook(emptyText_, theme::AppFonts::sans(13),
                               theme::color(theme::chart::kSlate));
  outer->addWidget(emptyText_);
  outer->addWidget(content_);

  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kSectionGap);
  auto* stats = new QHBoxLayout;
  stats->setSpacing(kStatGap);
  // The chip order fixes the indices used in showSegments: 0 is duration, 1 is phases, 2 is
  // retries.
  for (const char* label : {"Duration", "Phases", "Retries"}) {
    chips_.push_back(
        new CaptionedValue(QString::fromLatin1(label), theme::AppFonts::systemMono(12, 600)));
    stats->addWidget(chips_.back());
  }
  stats->addStretch(1);
  column->addLayout(stats);
  column->addWidget(body_);
  legend_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(legend_);
  // The initial call runs with no segments, so the empty text shows and the content is hidden.
  showSegments();
}

SessionWaterfallChart::~SessionWaterfallChart() = default;

void SessionWaterfallChart::setEvents(const std::vector<models::TaskTimelineEvent>& events) {
  std::vector<SessionSegment> segments = buildSessionSegments(events);
  // An identical session skips the legend rebuild and the repaint.
  if (segments == segments_) {
    return; // the same session again: nothing to draw anew
  }
  segments_ = std::move(segments);
  showSegments();
}

void SessionWaterfallChart::showSegments() {
  emptyText_->setVisible(segments_.empty());
  content_->setVisible(!segments_.empty());
  const Geometry g = body_->geometry();
  const auto retries = std::count_if(segments_.begin(), segments_.end(),
                                     [](const SessionSegment& s) { return s.isRetry; });
  chips_[0]->setValue(formatDurationMs(g.totalMs()));
  chips_[1]->setValue(QString::number(segments_.size()));
  chips_[2]->setValue(QString::number(retries));
  rebuildLegend();
  body_->refresh();
}

void SessionWaterfallChart::rebuildLegend() {
  // Types are listed in order of first appearance, without duplicates.
  QStringList types;
  for (const SessionSegment& segment : segments_) {
    if (!types.contains(segment.eventType)) {
      types << segment.eventType;
    }
  }
  QStringList shown;
  for (const LegendDot* entry : legendEntries_) {
    shown << entry->label();
  }
  // The legend is rebuilt only when the list of types, including its order, changes.
  if (types == shown) {
    return;
  }
  // takeAt(0) is repeated until the layout returns null, deleting each entry's widget and then its
  // layout item.
  while (QLayoutItem* item = legend_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  legendEntries_.clear();
  for (const QString& type : types) {
    // A retried type shows its ordinary colour here.
    legendEntries_.push_back(
        new LegendDot(theme::color(eventTypeColor(type)), type, nullptr, LegendDot::kSquare));
    legend_->addWidget(legendEntries_.back());
  }
}

std::vector<std::pair<QString, QString>> SessionWaterfallChart::stats() const {
  std::vector<std::pair<QString, QString>> texts;
  // The pairs come in chip order, each as caption and current value.
  for (const CaptionedValue* chip : chips_) {
    texts.emplace_back(chip->caption(), chip->value());
  }
  return texts;
}

QWidget* SessionWaterfallChart::rowsSurface() const {
  return body_->surface();
}

QScrollArea* SessionWaterfallChart::rowsScrollArea() const {
  return body_->area();
}

QWidget* SessionWaterfallChart::rowsFrame() const {
  return body_;
}

WaterfallGeometry SessionWaterfallChart::geometry() const {
  return body_->geometry();
}

QStringList SessionWaterfallChart::timeLabels() const {
  return body_->timeLabels();
}

} // namespace components::charts
