/*
 * Turns timeline events into time-ordered segments for the waterfall. Events are parsed into local
 * times, sorted stably, and each becomes a segment lasting until the next event's start. The last
 * segment lasts kLastDurationMs, and each duration is raised to at least kMinDurationMs.
 */
#include "components/charts/session_segments.h"

#include "models/task_timeline_event.h"
#include "utils/iso8601.h"

#include <algorithm>

namespace components::charts {

std::vector<SessionSegment>
buildSessionSegments(const std::vector<models::TaskTimelineEvent>& events) {
  struct Timed {
    QDateTime at;
    // This points into `events`, which outlives every use inside this function.
    const models::TaskTimelineEvent* event;
  };
  std::vector<Timed> timed;
  timed.reserve(events.size());
  for (const models::TaskTimelineEvent& event : events) {
    if (event.occurredAt.isEmpty()) {
      continue;
    }
    if (const auto at = utils::parseIso8601(event.occurredAt)) {
      timed.push_back({at->toLocalTime(), &event});
    }
  }
  // A stable sort keeps events at the same instant in their list order.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const Timed& a, const Timed& b) { return a.at < b.at; });

  std::vector<SessionSegment> segments;
  segments.reserve(timed.size());
  for (std::size_t i = 0; i < timed.size(); ++i) {
    const QDateTime& start = timed[i].at;
    const QDateTime end =
        i + 1 < timed.size() ? timed[i + 1].at : start.addMSecs(SessionSegment::kLastDurationMs);
    const models::TaskTimelineEvent& event = *timed[i].event;
    segments.push_back({
        .eventType = event.eventType,
        .summary = event.summary,
        .start = start,
        .end = end,
        .durationMs = std::max<std::int64_t>(start.msecsTo(end), SessionSegment::kMinDurationMs),
        .isRetry = event.isRetrySignal,
        .payload = event.payload,
    });
  }
  return segments;
}

} // namespace components::charts
