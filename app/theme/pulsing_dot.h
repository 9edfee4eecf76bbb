#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace theme {

// A filled circle that grows to 1.6 times its size and back, one way every
// 1.2 s, eased in and out, for as long as it exists. Its box leaves room for
// the largest scale, so the pulse is never clipped.
class PulsingDot final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kPeriodMs = 1200;
  static constexpr qreal kMinScale = 1.0;
  static constexpr qreal kMaxScale = 1.6;

  explicit PulsingDot(const QColor& color, qreal size = 6, QWidget* parent = nullptr);

  // New fields keep the running animation.
  void setColor(const QColor& color);
  [[nodiscard]] QColor color() const { return color_; }
  [[nodiscard]] qreal dotSize() const { return size_; }
  [[nodiscard]] qreal scale() const;
  [[nodiscard]] bool isPulsing() const;

  [[nodiscard]] QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor color_;
  qreal size_;
  QVariantAnimation* controller_;
};

} // namespace theme
