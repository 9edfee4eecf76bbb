#pragma once

#include "models/json_read.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace models {
struct TaskTimelineEvent;
}

namespace components::charts {

// One plotted event of a task's timeline: it runs from when it happened until
// the next event began.
struct SessionSegment {
  QString eventType;
  QString summary;
  QDateTime start;             // local time
  QDateTime end;               // the next segment's start; the last one's start + 1 s
  std::int64_t durationMs = 0; // end - start, but at least kMinDurationMs
  bool isRetry = false;
  models::json::Json payload = models::json::Json::object();

  static constexpr std::int64_t kMinDurationMs = 500;
  static constexpr std::int64_t kLastDurationMs = 1000;

  friend bool operator==(const SessionSegment&, const SessionSegment&) = default;
};

// The timeline as segments in time order. Events whose time is empty or not
// an ISO-8601 date-time are left out; events at the same instant keep their
// order in the list. Nothing is merged: two events of one type are two rows.
[[nodiscard]] std::vector<SessionSegment>
buildSessionSegments(const std::vector<models::TaskTimelineEvent>& events);

} // namespace components::charts
