#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;

namespace components {

// The thin bar at the bottom of the window: left items, free space, right items.
class CursorStatusBar final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kHeight = 28;

  CursorStatusBar(QList<QWidget*> left, QList<QWidget*> right, QWidget* parent = nullptr);

  // Replaces the items; the bar owns them and deletes the previous ones.
  void setItems(QList<QWidget*> left, QList<QWidget*> right);
  [[nodiscard]] const QList<QWidget*>& leftItems() const { return left_; }
  [[nodiscard]] const QList<QWidget*>& rightItems() const { return right_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QHBoxLayout* row_;
  QList<QWidget*> left_;
  QList<QWidget*> right_;
};

} // namespace components
