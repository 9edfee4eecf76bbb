#pragma once

#include <QWidget>

class QPushButton;

namespace components {
class ProgressSpinner;
}

namespace screens::settings {

// The body of the "Danger Zone" panel: what a reset does, and the red
// "Reset Database" button, which shows a small spinner and takes no click
// while a reset runs.
class DangerZone final : public QWidget {
  Q_OBJECT

public:
  explicit DangerZone(QWidget* parent = nullptr);

  void setResetting(bool resetting);
  [[nodiscard]] bool isResetting() const;

  [[nodiscard]] QPushButton* resetButton() const { return reset_; }
  [[nodiscard]] components::ProgressSpinner* spinner() const { return spinner_; }

signals:
  void resetClicked();

private:
  QPushButton* reset_;
  components::ProgressSpinner* spinner_;
};

} // namespace screens::settings
