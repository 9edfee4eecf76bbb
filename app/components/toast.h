#pragma once

#include <QString>
#include <QWidget>

namespace components {

// A short message floating above the bottom of the window for a few seconds,
// as after copying something. A new message replaces the one still shown. A
// failure is told on red, in the dark text that reads on it.
class Toast final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kDurationMs = 4000;

  enum class Kind { notice, failure };

  static Toast* show(QWidget* window, const QString& text, Kind kind = Kind::notice);

  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] QSize sizeHint() const override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  Toast(QWidget* window, QString text, Kind kind);
  void place();
  [[nodiscard]] QSize sizeWithin(int maxWidth) const;

  QString text_;
  Kind kind_;
};

} // namespace components
