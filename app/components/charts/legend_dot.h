#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace components::charts {

// A legend entry: a 10-pixel dot in the series' colour and its name in slate.
class LegendDot final : public QWidget {
public:
  static constexpr int kDotSize = 10;
  static constexpr int kGap = 6;

  LegendDot(const QColor& color, QString label, QWidget* parent = nullptr);

  [[nodiscard]] QColor color() const { return color_; }
  [[nodiscard]] const QString& label() const { return label_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor color_;
  QString label_;
};

} // namespace components::charts
