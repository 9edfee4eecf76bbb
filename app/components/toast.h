#pragma once

#include <QString>
#include <QWidget>

namespace components {

// A short message floating above the bottom of the window for a few seconds,
// as after copying something. A new message replaces the one still shown.
class Toast final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kDurationMs = 4000;

  static Toast* show(QWidget* window, const QString& text);

  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] QSize sizeHint() const override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  Toast(QWidget* window, QString text);
  void place();

  QString text_;
};

} // namespace components
