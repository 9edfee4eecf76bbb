#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace components {

// A small labelled chip with a coloured dot that pulses or stands still.
class StatusChip final : public QWidget {
  Q_OBJECT

public:
  StatusChip(const QString& label, const QColor& color, bool pulse, QWidget* parent = nullptr);

  // Keeps a pulsing dot (and its running animation) when it still pulses.
  void setStatus(const QString& label, const QColor& color, bool pulse);

  [[nodiscard]] QString label() const;
  [[nodiscard]] QColor color() const { return color_; }
  [[nodiscard]] bool pulses() const { return pulse_; }
  [[nodiscard]] QWidget* dot() const { return dot_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void replaceDot();

  QHBoxLayout* row_;
  QLabel* label_;
  QWidget* dot_ = nullptr;
  QColor color_;
  bool pulse_ = false;
};

} // namespace components
