#pragma once

#include <QRgb>
#include <QWidget>

namespace screens::dashboard {

// A horizontal bar on a track, filled to a fraction of its width.
class FillBar final : public QWidget {
  Q_OBJECT

public:
  FillBar(QRgb fill, QRgb track, int height, QWidget* parent = nullptr);

  void setFraction(double fraction);
  [[nodiscard]] double fraction() const { return fraction_; }
  // The filled part for the current width.
  [[nodiscard]] QRectF filledRect() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QRgb fill_;
  QRgb track_;
  double fraction_ = 0;
};

} // namespace screens::dashboard
