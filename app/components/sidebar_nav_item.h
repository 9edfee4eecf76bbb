#pragma once

#include "components/cursor_nav_item.h"

#include <QAbstractButton>

#include <functional>

namespace components {

// One entry of the navigation rail: a pill with the item's icon and label that
// remembers whether the pointer is over it. It is a button: Tab reaches it,
// and a click, Space or Enter calls the tap callback.
class SidebarNavItem final : public QAbstractButton {
  Q_OBJECT

public:
  static constexpr int kHeight = 38;

  SidebarNavItem(CursorNavItem item, bool selected, std::function<void()> onTap,
                 QWidget* parent = nullptr);

  void setSelected(bool selected);
  [[nodiscard]] bool isSelected() const { return selected_; }
  [[nodiscard]] bool isHovered() const { return hovered_; }

  [[nodiscard]] QSize sizeHint() const override;

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  CursorNavItem item_;
  bool selected_;
  bool hovered_ = false;
};

} // namespace components
