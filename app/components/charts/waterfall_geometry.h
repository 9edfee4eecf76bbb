#pragma once

#include "components/charts/session_segments.h"

#include <QDateTime>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>

namespace components::charts {

// Where everything of a session waterfall lies, from its segments and the
// width offered to it: shared by the painting, the time labels and the tap
// test, so that what is drawn and what reacts agree.
class WaterfallGeometry final {
public:
  static constexpr qreal kLabelWidth = 110; // the row labels, left of the time area
  static constexpr qreal kRightMargin = 8;
  static constexpr int kRowHeight = 24;
  static constexpr qreal kBarHeight = 14;
  static constexpr qreal kBarInset = 5; // bar top below the row top
  static constexpr int kAxisSpace = 32; // below the last row: axis line and ticks
  static constexpr int kMinBoxHeight = 80;
  static constexpr int kMaxBoxHeight = 480;
  static constexpr qreal kMinBarWidth = 2;
  static constexpr qsizetype kRowLabelLimit = 14;

  WaterfallGeometry(std::span<const SessionSegment> segments, qreal width);

  // An event type as the label column shows it: up to 14 characters whole,
  // a longer one cut to 13 and "…".
  [[nodiscard]] static QString rowLabel(const QString& type);

  // Intervals of the time axis for a session of `totalMs`.
  [[nodiscard]] static int tickCount(std::int64_t totalMs);

  [[nodiscard]] std::span<const SessionSegment> segments() const { return segments_; }
  [[nodiscard]] std::size_t rows() const { return segments_.size(); }
  [[nodiscard]] const QDateTime& origin() const { return origin_; }
  [[nodiscard]] std::int64_t totalMs() const { return totalMs_; }
  [[nodiscard]] qreal chartWidth() const { return chartWidth_; }
  [[nodiscard]] int contentHeight() const;
  [[nodiscard]] int boxHeight() const; // the visible part, clamped
  [[nodiscard]] qreal rowsBottom() const { return static_cast<qreal>(rows()) * kRowHeight; }

  [[nodiscard]] int tickCount() const { return tickCount(totalMs_); }
  [[nodiscard]] qreal tickX(int tick) const;
  // The instant a tick stands for, to the nearest millisecond.
  [[nodiscard]] QDateTime tickInstant(int tick) const;

  [[nodiscard]] qreal xAt(const QDateTime& instant) const;
  // The bar of a segment: from its start, `durationMs` wide (2 … chartWidth).
  [[nodiscard]] QRectF barRect(std::size_t row) const;

  // The segment whose own time span lies under the point, if any: a short
  // bar drawn wider than its span reacts only within its span.
  [[nodiscard]] std::optional<std::size_t> segmentAt(QPointF point) const;

private:
  std::span<const SessionSegment> segments_;
  QDateTime origin_;
  std::int64_t totalMs_ = 0;
  qreal chartWidth_ = 0;
};

} // namespace components::charts
