#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace components {

// An indeterminate circular progress indicator: an arc in the accent colour
// that turns and breathes for as long as it is shown. A small one (inside a
// button, say) has a thinner stroke.
class ProgressSpinner final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kSize = 36;
  static constexpr int kStroke = 4;
  static constexpr int kSmallStroke = 2;
  static constexpr int kSmallBelow = 24; // sizes under this take the small stroke
  static constexpr int kTurnMs = 1400;

  explicit ProgressSpinner(QWidget* parent = nullptr);
  explicit ProgressSpinner(int size, QWidget* parent = nullptr);

  [[nodiscard]] bool isSpinning() const;
  [[nodiscard]] QSize sizeHint() const override { return {size_, size_}; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  int size_;
  int stroke_;
  QVariantAnimation* turn_;
};

} // namespace components
