#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace components::charts {

// A legend entry: a 10-pixel dot in the series' colour and its name in slate;
// or, for the session waterfall, a small rounded square and a smaller name.
class LegendDot final : public QWidget {
public:
  static constexpr int kDotSize = 10;
  static constexpr int kGap = 6;

  struct Look {
    qreal cornerRadius;
    qreal labelSize;
  };
  static constexpr Look kDot{kDotSize / 2.0, 11};
  static constexpr Look kSquare{2, 10};

  LegendDot(const QColor& color, QString label, QWidget* parent = nullptr, Look look = kDot);

  [[nodiscard]] QColor color() const { return color_; }
  [[nodiscard]] const QString& label() const { return label_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  [[nodiscard]] QFont labelFont() const;

  QColor color_;
  QString label_;
  Look look_;
};

} // namespace components::charts
