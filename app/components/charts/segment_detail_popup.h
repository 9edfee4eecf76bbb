#pragma once

#include "components/charts/session_segments.h"
#include "theme/shadow_painter.h"

#include <QRgb>
#include <QStringList>
#include <QWidget>

namespace components::charts {

// What one waterfall segment was: its type, its clock times, its duration, its
// summary and what it changed. Laid over the window where it was tapped, and
// gone after three seconds, whatever becomes of the chart meanwhile.
class SegmentDetailPopup final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kMaxWidth = 220;
  static constexpr int kLifetimeMs = 3000;
  // The popup's corner stays this far inside the window: left 8 … width − 220,
  // top 40 … height − 160.
  static constexpr int kMinLeft = 8;
  static constexpr int kMinTop = 40;
  static constexpr int kBottomRoom = 160;

  // Shows a popup for the segment over `window`, its corner at `windowPos`.
  static SegmentDetailPopup* showOver(QWidget* window, QPoint windowPos,
                                      const SessionSegment& segment);

  // The lines shown, top to bottom (type, times, duration, then the summary
  // and the change detail when shown), each as displayed.
  [[nodiscard]] QStringList lines() const;
  // The popup's card in window coordinates, without its shadow.
  [[nodiscard]] QRect card() const;
  [[nodiscard]] QRgb accent() const { return accent_; }

  // Hours, minutes and seconds of the local time: "09:05:07".
  [[nodiscard]] static QString clockTime(const QDateTime& time);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  SegmentDetailPopup(const SessionSegment& segment, QWidget* window);

  // What the segment changed, by its type; empty text when nothing applies.
  [[nodiscard]] static QString changeDetail(const SessionSegment& segment);

  QRgb accent_;
  theme::ShadowPainter shadow_;
};

} // namespace components::charts
