/*
 * Maps session segments onto pixels: the first segment's start becomes the time origin, the last
 * segment's end fixes the total span, and the width left after the label column and right margin
 * becomes the time area. xAt, barRect, the ticks and segmentAt all scale by chartWidth_ over
 * totalMs_, so drawing and tap testing use one mapping. The segments are only viewed through a
 * std::span, so the vector they come from has to outlive the geometry.
 */
#include "components/charts/waterfall_geometry.h"

#include "models/task_timeline_event.h"

#include <algorithm>
#include <cmath>

namespace components::charts {

WaterfallGeometry::WaterfallGeometry(std::span<const SessionSegment> segments, qreal width)
    : segments_(segments), chartWidth_(std::max<qreal>(0, width - kLabelWidth - kRightMargin)) {
  // With no segments, origin_ stays a null QDateTime and totalMs_ stays 0.
  if (!segments_.empty()) {
    origin_ = segments_.front().start;
    totalMs_ = origin_.msecsTo(segments_.back().end);
  }
}

QString WaterfallGeometry::rowLabel(const QString& type) {
  return type.size() > kRowLabelLimit ? models::TaskTimelineEvent::shorten(type, kRowLabelLimit - 1)
                                      : type;
}

// Example: a 20000 ms session falls in the second band and gets 6 intervals, one tick about every
// 3.3 s.
int WaterfallGeometry::tickCount(std::int64_t totalMs) {
  if (totalMs <= 5000) {
    return 5;
  }
  if (totalMs <= 30000) {
    return 6;
  }
  if (totalMs <= 120000) {
    return 4;
  }
  return 5;
}

int WaterfallGeometry::contentHeight() const {
  return static_cast<int>(rows()) * kRowHeight + kAxisSpace;
}

int WaterfallGeometry::boxHeight() const {
  return std::clamp(contentHeight(), kMinBoxHeight, kMaxBoxHeight);
}

qreal WaterfallGeometry::tickX(int tick) const {
  return kLabelWidth + tick * chartWidth_ / tickCount();
}

QDateTime WaterfallGeometry::tickInstant(int tick) const {
  const double offset = static_cast<double>(tick) / tickCount() * static_cast<double>(totalMs_);
  return origin_.addMSecs(static_cast<qint64>(std::round(offset)));
}

qreal WaterfallGeometry::xAt(const QDateTime& instant) const {
  // An empty or zero-length session puts every instant on the left edge, which avoids dividing by
  // zero.
  if (totalMs_ <= 0) {
    return kLabelWidth;
  }
  return kLabelWidth +
         static_cast<qreal>(origin_.msecsTo(instant)) * chartWidth_ / static_cast<qreal>(totalMs_);
}

QRectF WaterfallGeometry::barRect(std::size_t row) const {
  const SessionSegment& segment = segments_[row];
  // Example: a 50 ms segment in a 10000 ms session on a 300-pixel area comes to 1.5 pixels, which
  // the clamp below raises to 2; a zero total gives 0, raised the same way.
  const qreal wide = totalMs_ > 0 ? static_cast<qreal>(segment.durationMs) * chartWidth_ /
                                        static_cast<qreal>(totalMs_)
                                  : 0;
  // A time area narrower than the smallest bar still shows every bar.
  const qreal width = std::clamp(wide, kMinBarWidth, std::max(kMinBarWidth, chartWidth_));
  return {xAt(segment.start), static_cast<qreal>(row) * kRowHeight + kBarInset, width, kBarHeight};
}

std::optional<std::size_t> WaterfallGeometry::segmentAt(QPointF point) const {
  const qreal across = point.x() - kLabelWidth;
  // Checking chartWidth_ here also guards the division by it further down.
  if (across < 0 || across > chartWidth_ || chartWidth_ <= 0) {
    return std::nullopt;
  }
  // Example: y = 50 with 24-pixel rows gives floor(2.08) = row 2.
  const double row = std::floor(point.y() / kRowHeight);
  if (row < 0 || row >= static_cast<double>(rows())) {
    return std::nullopt;
  }
  const std::size_t index = static_cast<std::size_t>(row);
  const double fraction = std::clamp(across / chartWidth_, 0.0, 1.0);
  const QDateTime tapped =
      origin_.addMSecs(static_cast<qint64>(std::round(fraction * static_cast<double>(totalMs_))));
  const SessionSegment& segment = segments_[index];
  if (tapped < segment.start || tapped > segment.end) {
    return std::nullopt;
  }
  return index;
}

} // namespace components::charts
