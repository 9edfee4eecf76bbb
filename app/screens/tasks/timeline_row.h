#pragma once

#include "components/tappable_row.h"

#include <QRgb>
#include <QString>

#include <functional>
#include <optional>

namespace models {
struct TaskTimelineEvent;
}

namespace components {
class ElidedLabel;
}

namespace screens::tasks {

// One event of a task's timeline: a dot, its time, its type, its summary with
// what it changed below, and a chevron. Retry signals are red throughout. A
// click anywhere on the row, or Enter or Space while it has the keyboard's
// focus, opens the event.
class TimelineRow final : public components::TappableRow {
public:
  static constexpr int kTimeWidth = 140;
  static constexpr int kTypeWidth = 110;

  TimelineRow(const models::TaskTimelineEvent& event, std::function<void()> onOpen,
              QWidget* parent = nullptr);

  [[nodiscard]] QString timeText() const;
  [[nodiscard]] QString typeText() const;
  [[nodiscard]] QRgb typeColor() const { return accent_; }
  [[nodiscard]] QString summaryText() const;
  // The change detail line, whole; none when the row shows no such line.
  [[nodiscard]] std::optional<QString> detailText() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QRgb accent_;
  components::ElidedLabel* time_;
  components::ElidedLabel* type_;
  components::ElidedLabel* summary_;
  components::ElidedLabel* detail_ = nullptr;
};

} // namespace screens::tasks
