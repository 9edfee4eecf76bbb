#pragma once

#include "components/cursor_nav_item.h"

#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;

namespace components {

// The navigation rail: logo and product name, one entry per navigation item,
// and the "Refresh" button at the bottom.
class CursorActivityBar final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kWidth = 220;

  CursorActivityBar(int pageIndex, QList<CursorNavItem> items, std::function<void(int)> onSelect,
                    std::function<void()> onRefresh, QWidget* parent = nullptr);

  void setPageIndex(int pageIndex);
  [[nodiscard]] int pageIndex() const { return pageIndex_; }

  // The entry widget at a position (for the shell and its tests).
  [[nodiscard]] QWidget* entry(int index) const;
  [[nodiscard]] QPushButton* refreshButton() const { return refresh_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QWidget* buildHeader();

  int pageIndex_;
  QList<CursorNavItem> items_;
  QList<QWidget*> entries_;
  QPushButton* refresh_ = nullptr;
};

} // namespace components
