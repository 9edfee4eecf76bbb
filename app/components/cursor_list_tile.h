#pragma once

#include <QWidget>

#include <functional>

namespace components {

// One row of a list: leading view, title above subtitle, and a chevron; it
// tints itself while the pointer is over it.
class CursorListTile final : public QWidget {
  Q_OBJECT

public:
  CursorListTile(QWidget* title, QWidget* subtitle, QWidget* leading, std::function<void()> onTap,
                 QWidget* parent = nullptr);

  [[nodiscard]] bool isHovered() const { return hovered_; }

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  std::function<void()> onTap_;
  bool hovered_ = false;
};

} // namespace components
