#pragma once

#include <QAbstractButton>
#include <QRectF>

class QVariantAnimation;

namespace components {

// The track and the thumb for a travel from off (0) to on (1).
struct ToggleSwitchGeometry {
  QRectF track;
  QRectF thumb;
};

// The track is centred in `bounds`; the thumb grows as it slides towards the end.
[[nodiscard]] ToggleSwitchGeometry toggleSwitchGeometry(QRectF bounds, qreal progress);

// An on/off switch: a rounded track with a round thumb that slides to the end
// and grows when on. A click or Space toggles it; `toggled(bool)` tells.
class ToggleSwitch final : public QAbstractButton {
  Q_OBJECT

public:
  static constexpr int kWidth = 52;
  static constexpr int kHeight = 32;
  static constexpr int kSlideMs = 180;

  explicit ToggleSwitch(QWidget* parent = nullptr);

  // How far the thumb has travelled towards on (0..1).
  [[nodiscard]] qreal progress() const { return progress_; }

  [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void slide(bool on);

  QVariantAnimation* motion_;
  qreal progress_ = 0;
  // Focus that came from the keyboard shows; focus from a click does not.
  bool keyboardFocus_ = false;
};

} // namespace components
