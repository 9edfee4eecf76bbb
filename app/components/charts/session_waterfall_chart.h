#pragma once

#include "components/charts/session_segments.h"
#include "components/charts/waterfall_geometry.h"

#include <QStringList>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QScrollArea;

namespace models {
struct TaskTimelineEvent;
}

namespace components {
class CaptionedValue;
class FlowLayout;
} // namespace components

namespace components::charts {

class LegendDot;

// One task's timeline as a horizontal waterfall: a row per event, each bar
// running from the event until the next one on a common time axis, retries
// marked in red. Above it the session's duration, phases and retries; below
// it a legend of the event types. Tapping a bar shows what the event was.
class SessionWaterfallChart final : public QWidget {
public:
  explicit SessionWaterfallChart(QWidget* parent = nullptr);
  ~SessionWaterfallChart() override;
  SessionWaterfallChart(const SessionWaterfallChart&) = delete;
  SessionWaterfallChart& operator=(const SessionWaterfallChart&) = delete;

  // Plots the events anew; the same segments again change nothing, and the
  // rows keep their scroll position across new events.
  void setEvents(const std::vector<models::TaskTimelineEvent>& events);

  [[nodiscard]] const std::vector<SessionSegment>& segments() const { return segments_; }
  [[nodiscard]] bool isEmpty() const { return segments_.empty(); }

  // What is shown, for the page that holds the chart and for tests: the
  // statistics as label and value, the legend's entries, the painted rows
  // (taps land there), their scroll area, the frame round them (the keyboard's
  // stop while they overflow) and the time-axis labels.
  [[nodiscard]] std::vector<std::pair<QString, QString>> stats() const;
  [[nodiscard]] const std::vector<LegendDot*>& legendEntries() const { return legendEntries_; }
  [[nodiscard]] QWidget* rowsSurface() const;
  [[nodiscard]] QScrollArea* rowsScrollArea() const;
  [[nodiscard]] QWidget* rowsFrame() const;
  [[nodiscard]] QStringList timeLabels() const;
  // Where the rows, bars and ticks lie at the current width, in the
  // coordinates of `rowsSurface()`.
  [[nodiscard]] WaterfallGeometry geometry() const;

private:
  class WaterfallBody;

  void showSegments();
  void rebuildLegend();

  std::vector<SessionSegment> segments_;
  QLabel* emptyText_;
  QWidget* content_;
  std::vector<CaptionedValue*> chips_; // duration, phases, retries
  WaterfallBody* body_;
  FlowLayout* legend_;
  std::vector<LegendDot*> legendEntries_;
};

} // namespace components::charts
